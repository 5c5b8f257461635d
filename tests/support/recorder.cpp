// A stand-in for a program that a deliverable starts. Appends one line to
// "recorder.log" in its own folder:
//   <its full path> TAB <its command line> TAB <its current folder> TAB <show> CR LF
// in UTF-8, where <show> is the show state it was given (wShowWindow of its
// start-up record, which the shell sets from its show argument) or "-" when
// it was given none; then ends with exit code 0.
#include <windows.h>

#include <string>

#include "support/Text.h"

using support::Utf8;

int wmain() {
  std::wstring path = support::ModulePath();
  wchar_t cwd[MAX_PATH * 4];
  DWORD c = GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  std::string show =
      startup.dwFlags & STARTF_USESHOWWINDOW ? std::to_string(static_cast<unsigned>(startup.wShowWindow)) : "-";
  std::wstring log = support::FolderOf(path) + L"recorder.log";
  std::string line =
      Utf8(path) + "\t" + Utf8(GetCommandLineW()) + "\t" + Utf8(std::wstring(cwd, c)) + "\t" + show + "\r\n";
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(f);
      break;
    }
    Sleep(20);
  }
  return 0;
}
