// The Internet button: sends the button HID device its configured report, or
// else starts the web browser with the command-line tail as its parameters.
#include <windows.h>
#include <shellapi.h>

#include "BoundedFormat.h"
#include "CommandLine.h"
#include "DbgLog.h"
#include "HidDevice.h"
#include "RegSlot.h"

namespace {

const wchar_t kUserSettingPath[] = L"Software\\Korvane\\GlintDecks\\UserSetting";
const wchar_t kBrowser[] = L"iexplore.exe";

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
  HINSTANCE started = ShellExecuteW(nullptr, nullptr, kBrowser, tail, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(started) > 32) {
    LOG_INF(L"ShellExecute [%s] with parameter [%s] successfully.", kBrowser, tail);
  } else {
    LOG_ERROR_CODE(E_FAIL);
    exitCode = static_cast<int>(E_FAIL);
  }
  FreeHidDeviceDetail();
  return exitCode;
}
