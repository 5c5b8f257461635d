/*
 * Sends one register block to the HCI driver. The driver is opened for this call only, one
 * GHCI_REGISTERS block goes each way through DeviceIoControl, and the handle wrapper closes the
 * driver on return. Log lines are written under the caller's name.
 */
#include "HciCall.h"

#include "DbgLog.h"
#include "DeviceApi.h"

namespace radiokey {

HRESULT CallHci(const GHCI_REGISTERS* in, GHCI_REGISTERS* out, const LogCaller& caller, const wchar_t* outputFormat) {
  LOG_SCOPE_FOR(caller);
  if (!in || !out) {
    LOG_ERROR_CODE_FOR(caller, E_POINTER);
    return E_POINTER;
  }
  device::IoApi& io = device::Io();
  device::UniqueDeviceHandle driver(
      io.CreateFileW(GHCI_DEVICE_RADIOKEY, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!driver) {
    LOG_ERROR_CODE_FOR(caller, E_POINTER);
    return E_POINTER;
  }
  DWORD returned = 0;
  BOOL ok = io.DeviceIoControl(driver.get(), IOCTL_GHCI, const_cast<GHCI_REGISTERS*>(in), sizeof(GHCI_REGISTERS), out,
                               sizeof(GHCI_REGISTERS), &returned, nullptr);
  // The output is logged before the result is checked, so a failed call still logs whatever `out`
  // holds.
  LOG_FOR(caller, LogInf, outputFormat, out->GHCI_EAX, out->GHCI_ECX);
  // A block that came back short holds no answer: its zeros would read as "accepted, off".
  if (!ok || returned < sizeof(GHCI_REGISTERS)) {
    LOG_ERROR_CODE_FOR(caller, E_FAIL);
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace radiokey
