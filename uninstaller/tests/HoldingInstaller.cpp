// Stands in for the Windows Installer where a test looks at how it was started
// or how long it is waited for: writes "installer.log" beside itself (UTF-8:
// its process's command line, then "startup", the STARTUPINFO flags in hex and
// the show command), stays while the file "hold" beside it exists (a minute at
// most), writes "done" and ends. Built as a program, and as a library whose
// registration does the same inside the system's own installer, which calls
// it for the switch /y.
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/Text.h"

namespace {

void WriteWhole(const std::wstring& path, const std::string& text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

void NoteAndHold(const std::wstring& folder) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  char numbers[64];
  snprintf(numbers, sizeof numbers, "startup 0x%lx %u", static_cast<unsigned long>(startup.dwFlags),
           static_cast<unsigned>(startup.wShowWindow));
  WriteWhole(folder + L"installer.log", support::Utf8(GetCommandLineW()) + "\r\n" + numbers + "\r\n");
  for (int i = 0; i < 1200 && GetFileAttributesW((folder + L"hold").c_str()) != INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(50);
  }
  WriteWhole(folder + L"done", "done");
}

}  // namespace

#ifdef HOLDING_REGISTRATION

extern "C" IMAGE_DOS_HEADER __ImageBase;

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  NoteAndHold(support::FolderOf(support::ModulePath(reinterpret_cast<HMODULE>(&__ImageBase))));
  return S_OK;
}

#else

int wmain() {
  NoteAndHold(support::FolderOf(support::ModulePath()));
  return 0;
}

#endif
