// Drives the Bluetooth radio device class directly: one call per argument
// ("open", "on", "off"), printing each result.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "BtAcpi/BtAcpi.h"

int wmain(int argc, wchar_t** argv) {
  CBtAcpi bt;
  for (int i = 1; i < argc; ++i) {
    if (wcscmp(argv[i], L"open") == 0) std::printf("open=%d\n", bt.Open() ? 1 : 0);
    if (wcscmp(argv[i], L"on") == 0) std::printf("on=%d\n", bt.PowerOn());
    if (wcscmp(argv[i], L"off") == 0) std::printf("off=%d\n", bt.PowerOff());
  }
  return 0;
}
