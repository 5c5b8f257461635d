// Makes a fake plug-in import a library of its own, as an outside plug-in may:
// the system-library stand-in, kbd_planted.dll, which notes where it was
// loaded from.
#include <windows.h>

extern "C" __declspec(dllimport) void WINAPI HidD_GetHidGuid(GUID* guid);

namespace {

// Called when the plug-in loads, so that the import is kept and used.
struct UseImport {
  UseImport() {
    GUID guid;
    HidD_GetHidGuid(&guid);
  }
} g_useImport;

}  // namespace
