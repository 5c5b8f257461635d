#include "RegSlot.h"

#include <cstring>

bool ReadRegSlot(HKEY key, const wchar_t* name, void* slot, DWORD slotBytes, bool text, DWORD* type) {
  if (!slot) return false;
  std::memset(slot, 0, slotBytes);
  if (!key) return false;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size > slotBytes) {
    return false;
  }
  // The read is bounded by the slot, not by the size just asked: the value may
  // have grown meanwhile, and then the read fails rather than being cut.
  size = slotBytes;
  DWORD readType = REG_NONE;
  if (RegQueryValueExW(key, name, nullptr, &readType, static_cast<BYTE*>(slot), &size) != ERROR_SUCCESS ||
      size > slotBytes) {
    std::memset(slot, 0, slotBytes);
    return false;
  }
  if (text) {
    const auto* units = static_cast<const wchar_t*>(slot);
    size_t count = slotBytes / sizeof(wchar_t);
    bool terminated = false;
    for (size_t i = 0; i < count && !terminated; ++i) terminated = units[i] == L'\0';
    if (!terminated) {
      std::memset(slot, 0, slotBytes);
      return false;
    }
  }
  if (type) *type = readType;
  return true;
}
