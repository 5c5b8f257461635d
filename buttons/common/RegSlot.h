// Reading the button settings: every value is read raw into a slot of fixed
// size, whatever its registry type.
#pragma once

#include <windows.h>

#include <cstddef>

#include "UniqueHandle.h"

// Opens `path` under `root` for reading into `key` (no registry-view flag).
inline bool OpenRegKey(HKEY root, const wchar_t* path, UniqueRegKey& key) {
  return RegOpenKeyExW(root, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The slots the button programs read their values into.
constexpr DWORD kRegNumberSlotBytes = 4;
constexpr size_t kRegTextSlotUnits = 260;

// Reads value `name` of the open key `key` into `slot`: the slot is filled with
// zeros, the value's size is asked, and its bytes are copied to the start of
// the slot. A missing value, or one larger than the slot (also when it grows
// between the size question and the read), is a failed read that leaves the
// slot all zeros; nothing is ever cut to fit. A value of 0 bytes reads as
// zeros. With `text`, the slot must also hold a terminating zero unit within
// its size (a text of at most size/2 - 1 characters). `type`, when given,
// gets the value's registry type on a successful read.
bool ReadRegSlot(HKEY key, const wchar_t* name, void* slot, DWORD slotBytes, bool text, DWORD* type = nullptr);

// A 32-bit slot, read as a little-endian integer (a shorter value leaves the
// upper bytes 0).
inline bool ReadRegNumber(HKEY key, const wchar_t* name, DWORD* value) {
  return ReadRegSlot(key, name, value, kRegNumberSlotBytes, false);
}

// A text slot of 260 UTF-16 units: at most 259 characters and the terminator.
inline bool ReadRegText(HKEY key, const wchar_t* name, wchar_t (&text)[kRegTextSlotUnits]) {
  return ReadRegSlot(key, name, text, sizeof text, true);
}
