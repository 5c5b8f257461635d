// Uninstaller: finds the installed previous version in the system's uninstall
// list by the display name in "UninstallApp.ini" and has the Windows Installer
// remove it quietly, waiting for it to finish. Writes three progress lines to
// the console, reads no command line and always ends with exit code 0.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "DbgLog.h"
#include "ShellStart.h"
#include "Storage"
#include "SystemFolder.h"
#include "UniqueHandle.h"

namespace {

const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

void Console(const char* line) {
  printf("%s", line);
  // The setup reading a pipe sees each line when it is written, not at exit.
  fflush(stdout);
}

// A value's text: up to its first zero, or all of it when it has none.
std::wstring TextOf(const std::vector<wchar_t>& value) {
  return std::wstring(value.data(), wcsnlen(value.data(), value.size()));
}

// The Windows Installer's program by its full path, so that no file of that
// name in the executable's or the current folder is run in its place.
std::wstring InstallerPath() {
  std::wstring folder = SystemFolder();
  return folder.empty() ? folder : folder + L"\\MsiExec.exe";
}

// The longest command line that the system starts whole, its terminator
// included.
constexpr size_t kCommandLineChars = 32767;

// The entry's own switches: from its first "/" on, the whole text when it has none.
std::wstring EntrySwitches(const std::wstring& uninstallString) {
  size_t slash = uninstallString.find(L'/');
  return slash == std::wstring::npos ? uninstallString : uninstallString.substr(slash);
}

// Whether a command line that ends in `text` ends inside a quoted argument, by
// the C run-time's rules: a quotation mark after an even number of backslashes
// (or none) opens or closes the quotes, one after an odd number is a plain
// mark. (A doubled mark within quotes is a plain mark and the quotes go on:
// for where they end, the same as closing and opening them again.)
bool EndsInsideQuotes(const std::wstring& text) {
  bool quoted = false;
  size_t backslashes = 0;
  for (wchar_t c : text) {
    if (c == L'"' && backslashes % 2 == 0) quoted = !quoted;
    backslashes = c == L'\\' ? backslashes + 1 : 0;
  }
  return quoted;
}

}  // namespace

// Reads the value `pszName` of `hKey` as UTF-16 text, whatever its type and
// unexpanded, into `value`: the characters read, a stored terminating zero
// included.
HRESULT GetValueEx(HKEY hKey, const wchar_t* pszName, std::vector<wchar_t>& value) {
  LOG_SCOPE();
  if (hKey == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  if (pszName == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  LOG_TRC(L"%s = %s", L"pszName", pszName);

  DWORD size = 0;
  LONG error = RegQueryValueExW(hKey, pszName, nullptr, nullptr, nullptr, &size);
  if (error != ERROR_SUCCESS) {
    HRESULT hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(error));
    LOG_ERROR_CODE(hr);
    return hr;
  }
  // One zeroed character more than the value needs, so that a value stored
  // without its terminating zero still ends in one.
  std::vector<wchar_t> buffer(size / 2 + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  error = RegQueryValueExW(hKey, pszName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
  if (error != ERROR_SUCCESS) {
    HRESULT hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(error));
    LOG_ERROR_CODE(hr);
    return hr;
  }
  buffer.resize(bytes / 2);
  value.swap(buffer);
  return S_OK;
}

// S_OK with `uninstallString` read when the entry's DisplayName is exactly
// `appName`; S_FALSE when it is another name.
HRESULT GetUninstallStr(HKEY hEntry, const std::wstring& appName, std::vector<wchar_t>& uninstallString) {
  LOG_SCOPE();
  std::vector<wchar_t> displayName;
  LOG_RETURN_IF_FAILED(GetValueEx(hEntry, L"DisplayName", displayName));
  if (TextOf(displayName) != appName) return S_FALSE;
  LOG_RETURN_IF_FAILED(GetValueEx(hEntry, L"UninstallString", uninstallString));
  return S_OK;
}

HRESULT UninstallApp() {
  LOG_SCOPE();
  Console("Dectecting previous version...\n");

  std::wstring appName;
  {
    StorageHandle iniStorage = OpenIniStorage(L"UninstallApp.ini", L"UninstallApp", ReportByResult);
    ASSERT(iniStorage.IsOpen());
    if (!iniStorage.Read(L"AppName", appName)) {
      LOG_ERROR_CODE(E_FAIL);
      return E_FAIL;
    }
  }
  // An empty name would match whatever nameless entry comes first.
  if (appName.empty()) {
    LOG_ERROR_CODE(E_INVALIDARG);
    return E_INVALIDARG;
  }

  UniqueRegKey list;
  LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, list.put());
  if (error != ERROR_SUCCESS) {
    LOG_INF(L"Can not open uninstall key: %d", static_cast<int>(error));
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }

  DWORD entries = 0;
  DWORD longestName = 0;
  error = RegQueryInfoKeyW(list.get(), nullptr, nullptr, nullptr, &entries, &longestName, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr);
  LOG_INF(L"RegQueryInfoKey return value: %d", static_cast<int>(error));
  if (error != ERROR_SUCCESS) {
    HRESULT hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(error));
    LOG_ERROR_CODE(hr);
    return hr;
  }

  std::vector<wchar_t> name(longestName + 1, L'\0');
  std::vector<wchar_t> uninstallString;
  UniqueRegKey entry;
  bool found = false;
  for (DWORD i = 0; i < entries && !found; ++i) {
    DWORD nameSize = longestName + 1;
    error = RegEnumKeyExW(list.get(), i, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (error != ERROR_SUCCESS) {
      HRESULT hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(error));
      LOG_ERROR_CODE(hr);
      return hr;
    }
    error = RegOpenKeyExW(list.get(), name.data(), 0, KEY_READ, entry.put());
    if (error != ERROR_SUCCESS) {
      LOG_INF(L"Can not open sub-key: %d, %s", static_cast<int>(error), name.data());
      continue;
    }
    std::vector<wchar_t> value;
    if (GetUninstallStr(entry.get(), appName, value) == S_OK) {
      uninstallString.swap(value);
      found = true;
    } else {
      LOG_INF(L"Have not found a right sub-key.");
      entry.reset();
    }
  }
  if (!found) return S_OK;

  Console("Uninstalling previous version...\n");
  LOG_INF(L"Find the APP: %s", appName.c_str());
  entry.reset();
  const std::wstring command = TextOf(uninstallString);
  LOG_INF(L"Find the UninstallString: %s", command.c_str());
  const std::wstring switches = EntrySwitches(command);
  // Inside quotes the quiet switches would join the entry's last argument, and
  // the installer would show its window to a setup that waits for it.
  if (EndsInsideQuotes(switches)) {
    LOG_ERROR_CODE(E_INVALIDARG);
    return E_INVALIDARG;
  }
  const std::wstring parameters = switches + L" " + L"/qn" + L" " + L"reboot=suppress";
  const std::wstring installer = InstallerPath();
  // The shell starts the installer's path in quotation marks, a blank and the
  // parameters; a longer line would reach the installer cut, without its
  // quiet switches.
  if (installer.size() + 2 + 1 + parameters.size() + 1 > kCommandLineChars) {
    const HRESULT hr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    LOG_ERROR_CODE(hr);
    return hr;
  }

  SHELLEXECUTEINFOW run = {};
  run.cbSize = sizeof run;
  // No error dialog: a failed start is logged, and a quiet setup is not held up.
  run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  run.hwnd = nullptr;
  run.lpVerb = L"open";
  run.lpFile = installer.c_str();
  run.lpParameters = parameters.c_str();
  run.lpDirectory = nullptr;
  run.nShow = SW_SHOWNORMAL;
  if (installer.empty() || !StartThroughShell(&run)) {
    DWORD startError = installer.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
    HRESULT hr = HRESULT_FROM_WIN32(startError);
    LOG_ERROR_CODE(hr);
    return hr;
  }
  // The setup goes on only once the old version is gone: no time limit.
  UniqueHandle installerProcess(run.hProcess);
  if (installerProcess) WaitForSingleObject(installerProcess.get(), INFINITE);
  return S_OK;
}

int wmain() {
  // Exhausted memory or an impossible size in the storage still ends with the
  // last console line and exit code 0.
  try {
    UninstallApp();
  } catch (const std::bad_alloc&) {
    LOG_ERROR_CODE(E_OUTOFMEMORY);
  } catch (const std::exception&) {
    LOG_ERROR_CODE(E_INVALIDARG);
  } catch (...) {
    LOG_ERROR_CODE(E_FAIL);
  }
  Console("Install new version...\n");
  return 0;
}
