#include "HciCall.h"

#include "DbgLog.h"
#include "DeviceApi.h"

#define HCI_LOG(label, lvl, ...) \
  ::LogSite{DBGLOG_WIDE(__FILE_NAME__), __LINE__, (label), L"", (lvl)}.Write(__VA_ARGS__)

namespace radiokey {

HRESULT CallHci(const GHCI_REGISTERS* in, GHCI_REGISTERS* out, const wchar_t* label, const wchar_t* outputFormat) {
  if (!in || !out) {
    HCI_LOG(label, LogErr, L"Error Code: 0x%x", static_cast<unsigned>(E_POINTER));
    return E_POINTER;
  }
  device::IoApi& io = device::Io();
  HANDLE driver = io.CreateFileW(GHCI_DEVICE_RADIOKEY, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (driver == INVALID_HANDLE_VALUE) {
    HCI_LOG(label, LogErr, L"Error Code: 0x%x", static_cast<unsigned>(E_POINTER));
    return E_POINTER;
  }
  DWORD returned = 0;
  BOOL ok = io.DeviceIoControl(driver, IOCTL_GHCI, const_cast<GHCI_REGISTERS*>(in), sizeof(GHCI_REGISTERS), out,
                                sizeof(GHCI_REGISTERS), &returned, nullptr);
  HCI_LOG(label, LogInf, outputFormat, out->GHCI_EAX, out->GHCI_ECX);
  HRESULT hr = S_OK;
  // A block that came back short holds no answer: its zeros would read as "accepted, off".
  if (!ok || returned < sizeof(GHCI_REGISTERS)) {
    hr = E_FAIL;
    HCI_LOG(label, LogErr, L"Error Code: 0x%x", static_cast<unsigned>(hr));
  }
  io.CloseHandle(driver);
  return hr;
}

}  // namespace radiokey
