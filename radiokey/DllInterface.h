// The plug-in instance behind the exports: one implementation per kind of machine.
#pragma once

#include <cstdint>

class DllInterface {
 public:
  virtual ~DllInterface() = default;

  // Each returns 0 on success and -1 on failure.
  virtual int32_t initializeHotkeyDll(void* first, void* second) = 0;
  virtual int32_t getDisplayItemInfo(void* first, void* second, void* third) = 0;
  virtual int32_t getCurrentItem(int32_t* item, void* second) = 0;
  virtual int32_t selectItem(uint32_t item, void* second) = 0;
  virtual int32_t finalizeHotkeyDll() = 0;

  // Spare slots: no caller gives them a meaning.
  virtual bool spareFlag() { return false; }
  virtual int32_t spareValue() { return 0; }
};
