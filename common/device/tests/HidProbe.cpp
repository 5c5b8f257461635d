// Runs the button HID device access as a program would: the search, then one
// send per argument pair "<report id> <data>". Prints each result.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "HidDevice.h"

int wmain(int argc, wchar_t** argv) {
  std::printf("find=0x%08lx\n", static_cast<unsigned long>(FindHidDevice()));
  for (int i = 1; i + 1 < argc; i += 2) {
    HRESULT hr = CallHIDDriver(static_cast<BYTE>(_wtoi(argv[i])), static_cast<BYTE>(_wtoi(argv[i + 1])));
    std::printf("send=0x%08lx\n", static_cast<unsigned long>(hr));
  }
  std::printf("kept=%d\n", g_pDeviceInterfaceDetailData ? 1 : 0);
  FreeHidDeviceDetail();
  return 0;
}
