// Stands in for the Windows Installer where a test looks at how it was started
// or how long it is waited for: writes "installer.log" beside itself (UTF-8:
// its command line, then "startup", the STARTUPINFO flags in hex and the show
// command), stays while the file "hold" beside it exists (a minute at most),
// writes "done" and ends.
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

}  // namespace

int wmain() {
  const std::wstring folder = support::FolderOf(support::ModulePath());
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
  return 0;
}
