// Imports hid.dll and winmm.dll the way no shipped program may: a stand-in
// planted beside it is loaded, which shows that the planting is noticed.
#include <windows.h>
#include <mmsystem.h>

extern "C" {
#include <hidsdi.h>
}

int wmain(int argc, wchar_t**) {
  if (argc > 1000) {
    GUID guid;
    HidD_GetHidGuid(&guid);
    mciSendStringW(L"", nullptr, 0, nullptr);
  }
  return 0;
}
