// Makes the plug-in instance that suits the machine.
#pragma once

#include <windows.h>

#include <cstdint>

#include "DllInterface.h"

class DllClassFactory {
 public:
  // A new instance, owned by the caller; null when none could be made.
  static DllInterface* CreateDllInterface();

 private:
  // The all-in-one test: *flag is 1 when the machine has the ACPI
  // control-method battery (not an all-in-one desktop), else 0. Always S_OK.
  static HRESULT _IsNotAIOMachine(int32_t* flag);
};
