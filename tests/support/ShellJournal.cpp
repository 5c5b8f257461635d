// Linked into test builds that must show how they call the shell: every
// ShellExecuteW call of the program's own code is noted in "shellcalls.txt"
// beside the executable (UTF-8, one line per call, fields separated by TAB:
// owner window (0 or 1), verb, file, parameters, folder, show state; a null
// text as "(null)"), then passed on to the real one. Under Wine the verb of
// a program's start cannot be seen from the started program: Wine's shell
// starts an .exe directly, whatever the verb. The library's link option sends
// the program's import of ShellExecuteW here.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "support/Text.h"

namespace {

std::string Field(const wchar_t* text) { return text ? support::Utf8(text) : "(null)"; }

void Note(const std::string& line) {
  std::wstring journal = support::FolderOf(support::ModulePath()) + L"shellcalls.txt";
  HANDLE f = CreateFileW(journal.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string bytes = line + "\r\n";
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

}  // namespace

extern "C" {

// The import itself, which --wrap leaves to this name.
extern decltype(&ShellExecuteW) __real___imp_ShellExecuteW;

static HINSTANCE WINAPI NotedShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                           LPCWSTR folder, INT show) {
  Note(std::string(owner ? "1" : "0") + "\t" + Field(verb) + "\t" + Field(file) + "\t" + Field(parameters) + "\t" +
       Field(folder) + "\t" + std::to_string(show));
  return __real___imp_ShellExecuteW(owner, verb, file, parameters, folder, show);
}

// What the program's calls of ShellExecuteW go through.
decltype(&ShellExecuteW) __wrap___imp_ShellExecuteW = NotedShellExecuteW;

}
