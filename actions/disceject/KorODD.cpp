/*
 * Three steps of the drive eject: two register writes to the HCI driver, each through its own SHCI
 * that opens the device on entry and closes it on return, and one MCI door-open command. DiscEject
 * calls them in that order, and only the door step is repeated, by DiscEject's own loop over
 * EjectODDbyMIC.
 */
#include "KorODD.h"

#include "DbgLog.h"
#include "DeviceApi.h"
#include "PlatformApi.h"
#include "SHCI.h"

// Neither write looks at the driver's status: a call that went through counts as done.

int CKorODD::X_PowerOnODD() {
  LOG_SCOPE();
  SHCI hci;
  GHCI_REGISTERS inReg = {HCI_WRITE, ODD_CONTROL_REGISTER, ODD_POWER_ON, 0, 0, 0};
  GHCI_REGISTERS outReg = {};
  // A failed call is only logged; the method returns 1 either way, so its caller cannot tell the
  // two paths apart.
  if (hci.Call(inReg, outReg)) {
    device::Io().Sleep(1);
    LOG_INF(L"CKorODD::X_PowerOnODD(sleep 1 millseconds):outReg.GHCI_EAX = %x", outReg.GHCI_EAX);
  } else {
    LOG_INF(L"CKorODD::X_PowerOnODD:call hci failed");
  }
  return 1;
}

HRESULT CKorODD::EjectODDbyHCI() {
  LOG_SCOPE();
  SHCI hci;
  GHCI_REGISTERS inReg = {HCI_WRITE, ODD_CONTROL_REGISTER, ODD_EJECT, 0, 0, 0};
  GHCI_REGISTERS outReg = {};
  if (!hci.Call(inReg, outReg)) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  device::Io().Sleep(1);
  LOG_INF(L"CKorODD::EjectODD(sleep 1):outReg.GHCI_EAX = %x", outReg.GHCI_EAX);
  return S_OK;
}

int CKorODD::EjectODDbyMIC() {
  LOG_SCOPE();
  // A zero MCIERROR means the door opened; any other value is looked up for its text, and the text
  // is logged only when that lookup succeeds.
  MCIERROR error = actions::Mci().mciSendStringW(L"set CDAudio door open", nullptr, 0, nullptr);
  if (error == 0) return 0;
  wchar_t text[256] = {};
  if (actions::Mci().mciGetErrorStringW(error, text, 256)) {
    LOG_INF(L"CKorODD::EjectODDbyMIC Error: %s", text);
  }
  return 1;
}
