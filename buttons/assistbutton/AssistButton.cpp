// The Assist button: starts the first of the two assist tools that is installed.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "BoundedFormat.h"
#include "DbgLog.h"
#include "RegSlot.h"

namespace {

constexpr size_t kPathUnits = 260;
const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

struct AssistTool {
  const wchar_t* file;
  const wchar_t* installPathText;
  const wchar_t* installedText;
};

// In the order they are tried.
const AssistTool kTools[] = {
    {L"Quillmate.exe", L"Quillmate install path : %s", L"Quillmate : %s installed"},
    {L"Halvard.exe", L"Halvard install path : %s", L"Halvard : %s installed"},
};

}  // namespace

// The program's folder, from the value Path of its App Paths entry.
HRESULT GetLaunchPath(const wchar_t* file, wchar_t (&folder)[kPathUnits]) {
  LOG_SCOPE();
  wchar_t entry[kPathUnits];
  UniqueRegKey key;
  if (!FormatBounded(entry, L"%s\\%s", kAppPaths, file) || !OpenRegKey(HKEY_LOCAL_MACHINE, entry, key) ||
      !ReadRegText(key.get(), L"Path", folder)) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  return S_OK;
}

// Completes the folder into the program's path and tells whether it exists.
HRESULT CheckLaunchFile(wchar_t (&path)[kPathUnits], const wchar_t* file, DWORD* found) {
  LOG_SCOPE();
  wchar_t name[kPathUnits];
  size_t used = std::wcslen(path);
  if (!FormatBounded(name, L"\\%s", file) || used + std::wcslen(name) > kPathUnits - 1) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  std::wcscat(path, name);
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(path, &data);
  if (search == INVALID_HANDLE_VALUE) {
    LOG_INF(L"Find VUP launcher failed with error code : %d", static_cast<int>(GetLastError()));
    *found = 0;
  } else {
    FindClose(search);
    *found = 1;
  }
  return S_OK;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  LOG_SCOPE();
  for (const AssistTool& tool : kTools) {
    wchar_t path[kPathUnits] = {};
    if (FAILED(GetLaunchPath(tool.file, path))) continue;
    LOG_INF(tool.installPathText, path);
    DWORD found = 0;
    if (FAILED(CheckLaunchFile(path, tool.file, &found))) continue;
    LOG_INF(tool.installedText, found ? L" " : L"not");
    if (found) {
      // What the shell makes of it is not ours to report.
      ShellExecuteW(nullptr, nullptr, path, nullptr, nullptr, SW_SHOW);
      return 0;
    }
  }
  LOG_ERR(L"The application is not installed correctly.");
  return static_cast<int>(E_FAIL);
}
