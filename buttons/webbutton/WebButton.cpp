// The Internet button: sends the button HID device its configured report, or
// else starts the web browser with the command-line tail as its parameters.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <iterator>

#include "BoundedFormat.h"
#include "CommandLine.h"
#include "DbgLog.h"
#include "HidDevice.h"
#include "RegSlot.h"

namespace {

const wchar_t kUserSettingPath[] = L"Software\\Korvane\\GlintDecks\\UserSetting";
const wchar_t kBrowser[] = L"iexplore.exe";
const wchar_t kBrowserAppPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\iexplore.exe";

// A drive-letter or UNC path, with either kind of slash: one that does not
// depend on the working folder or the current drive, and no quote inside it.
bool IsAbsolutePath(const wchar_t* path, size_t length) {
  if (wmemchr(path, L'"', length)) return false;
  bool drive = length >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
               path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  bool unc = length >= 3 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
  return drive || unc;
}

// The browser that the system's App Paths entry names: its default value,
// expanded and without surrounding quotes, when that is an absolute path of
// at most 259 characters.
bool RegisteredBrowserPath(wchar_t (&path)[MAX_PATH]) {
  UniqueRegKey key;
  // Room for a quoted path, and for one too long, which is then refused, never cut.
  wchar_t value[2 * MAX_PATH];
  DWORD type = REG_NONE;
  if (!OpenRegKey(HKEY_LOCAL_MACHINE, kBrowserAppPath, key) ||
      !ReadRegSlot(key.get(), nullptr, value, sizeof value, true, &type) ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  wchar_t expanded[2 * MAX_PATH];
  const wchar_t* text = value;
  if (type == REG_EXPAND_SZ) {
    DWORD n = ExpandEnvironmentStringsW(value, expanded, static_cast<DWORD>(std::size(expanded)));
    if (n == 0 || n > std::size(expanded)) return false;
    text = expanded;
  }
  size_t length = wcslen(text);
  if (length >= 2 && text[0] == L'"' && text[length - 1] == L'"') {
    ++text;
    length -= 2;
  }
  if (length >= MAX_PATH || !IsAbsolutePath(text, length)) return false;
  wmemcpy(path, text, length);
  path[length] = L'\0';
  return true;
}

// The browser by its absolute path, so that the shell never takes an
// iexplore.exe from the working folder or from beside this program: the one
// App Paths names, else the one of the Program Files folder. False when
// neither gives a path that fits.
bool BrowserPath(wchar_t (&path)[MAX_PATH]) {
  if (RegisteredBrowserPath(path)) return true;
  wchar_t programFiles[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles))) return false;
  return FormatBounded(path, L"%s\\Internet Explorer\\%s", programFiles, kBrowser);
}

}  // namespace

// The report ID and data byte of the button; both are set only when both values were read.
HRESULT QueryReportInfo(const wchar_t* buttonName, BYTE* reportId, BYTE* data) {
  LOG_SCOPE();
  wchar_t path[260];
  UniqueRegKey key;
  DWORD idSlot = 0;
  DWORD dataSlot = 0;
  bool ok = FormatBounded(path, L"%s\\%s", kUserSettingPath, buttonName);
  if (ok) {
    LOG_INF(L"Query report info from subkey : %s", path);
    ok = OpenRegKey(HKEY_CURRENT_USER, path, key) && ReadRegNumber(key.get(), L"ReportID", &idSlot) &&
         ReadRegNumber(key.get(), L"ReportDATA", &dataSlot);
  }
  if (!ok) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  *reportId = static_cast<BYTE>(idSlot & 0xFF);
  *data = static_cast<BYTE>(dataSlot & 0xFF);
  return S_OK;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  LOG_SCOPE();
  const wchar_t* tail = CommandLineTail(GetCommandLineW());

  if (FAILED(FindHidDevice())) {
    LOG_ERR(L"HID Device is not found.");
  } else {
    LOG_INF(L"HID Device is Found.");
    BYTE reportId = 0;
    BYTE data = 0;
    if (SUCCEEDED(QueryReportInfo(L"Internet", &reportId, &data))) {
      LOG_INF(L"Report ID : %d Data : %d", static_cast<unsigned>(reportId), static_cast<unsigned>(data));
      if (SUCCEEDED(CallHIDDriver(reportId, data))) {
        LOG_INF(L"Call HID Driver successfully. ");
        return 0;
      }
      LOG_ERR(L"Call HID Drvier failure");
    }
  }

  int exitCode = 0;
  wchar_t browser[MAX_PATH];
  INT_PTR started = 0;
  if (BrowserPath(browser)) {
    started = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, browser, tail, nullptr, SW_SHOWNORMAL));
  }
  if (started > 32) {
    LOG_INF(L"ShellExecute [%s] with parameter [%s] successfully.", kBrowser, tail);
  } else {
    LOG_ERROR_CODE(E_FAIL);
    exitCode = static_cast<int>(E_FAIL);
  }
  FreeHidDeviceDetail();
  return exitCode;
}
