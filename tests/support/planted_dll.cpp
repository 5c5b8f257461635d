// A stand-in for a system library planted where an attacker could put one
// (copied in as hid.dll or winmm.dll). Each load appends its own path to
// "planted.log" beside it. It exports the names that programs import from
// those libraries, so that a program importing them statically loads it.
#include <windows.h>

#include <string>

#include "support/Text.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  std::wstring me = support::ModulePath(self);
  std::wstring log = support::FolderOf(me) + L"planted.log";
  std::string line = support::Utf8(me) + "\r\n";
  HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
  }
  return TRUE;
}

extern "C" {
__declspec(dllexport) void WINAPI HidD_GetHidGuid(GUID* guid) {
  if (guid) *guid = GUID{};
}
__declspec(dllexport) BOOLEAN WINAPI HidD_GetAttributes(HANDLE, void*) { return FALSE; }
__declspec(dllexport) BOOLEAN WINAPI HidD_SetOutputReport(HANDLE, void*, ULONG) { return FALSE; }
__declspec(dllexport) DWORD WINAPI mciSendStringW(const wchar_t*, wchar_t*, UINT, HWND) { return 1; }
__declspec(dllexport) BOOL WINAPI mciGetErrorStringW(DWORD, wchar_t*, UINT) { return FALSE; }
}
