// The test build's shell start: appends the request to "shellstart.txt" beside
// the executable, one line of tab-separated fields in UTF-8 (structure size,
// mask, owner window, verb, file, parameters, working folder, show command;
// "null" for a null pointer), then asks the shell the same.
#include "ShellStart.h"

#include <cstdio>
#include <string>

#include "support/Text.h"

namespace {

std::string Field(const wchar_t* text) { return text ? support::Utf8(text) : "null"; }

}  // namespace

BOOL StartThroughShell(SHELLEXECUTEINFOW* info) {
  char numbers[64];
  snprintf(numbers, sizeof numbers, "%lu\t0x%lx\t%s", static_cast<unsigned long>(info->cbSize),
           static_cast<unsigned long>(info->fMask), info->hwnd ? "window" : "null");
  const std::string line = std::string(numbers) + "\t" + Field(info->lpVerb) + "\t" + Field(info->lpFile) + "\t" +
                           Field(info->lpParameters) + "\t" + Field(info->lpDirectory) + "\t" +
                           std::to_string(info->nShow) + "\r\n";
  const std::wstring journal = support::FolderOf(support::ModulePath()) + L"shellstart.txt";
  HANDLE file = CreateFileW(journal.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
  }
  return ShellExecuteExW(info);
}
