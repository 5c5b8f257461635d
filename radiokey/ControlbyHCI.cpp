/*
 * Reads and writes the wireless on/off state through HCI calls and keeps it in m_nWirelessStatus.
 * GetWirelessStatus first reads all radios at once. When the driver's status in EAX is nonzero, it
 * retries with the single-radio mask. SetWirelessStatus writes all radios at once. When that write
 * is refused, it writes the single masks one by one and then switches the Bluetooth device's power
 * to match. Set-up reads the state before opening the Bluetooth device, so a failed read leaves
 * the device unopened. Each selection broadcasts a registered message before writing.
 */
#include "ControlbyHCI.h"

#include <iterator>

#include "DbgLog.h"
#include "HciCall.h"

// Registered when the library loads. Every process that registers the same string gets the same
// message number.
UINT g_uWmHotkeyWireless = RegisterWindowMessageW(L"WM_HOTKEY_WIRELESS_D9026F69-D870-40bb-849F-0BCCEEE76595");

#define LOG_IN_REG(reg)                                                                                    \
  LOG_INF(L"inReg : AX=0x%x, BX=0x%x, CX=0x%x, DX=0x%x", (reg).GHCI_EAX, (reg).GHCI_EBX, (reg).GHCI_ECX, \
          (reg).GHCI_EDX)

WirelessControlbyHCI::WirelessControlbyHCI() { LOG_TRC(L"***Control by HCI Start***"); }

WirelessControlbyHCI::~WirelessControlbyHCI() { LOG_TRC(L"***Control by HCI End***"); }

HRESULT WirelessControlbyHCI::HCIFunction(const GHCI_REGISTERS* inReg, GHCI_REGISTERS* outReg) {
  LOG_ORIGIN(self);
  return radiokey::CallHci(inReg, outReg, LOG_CALLER(self), L"Output Data : Arg0 = 0x%x, Arg2 = 0x%x");
}

HRESULT WirelessControlbyHCI::GetWirelessStatus() {
  LOG_SCOPE();
  GHCI_REGISTERS outReg{};
  // The value field is 0 for a read. WIRELESS_MASK_ALL asks about every radio at once.
  GHCI_REGISTERS inReg{HCI_READ, WIRELESS_REGISTER, 0, WIRELESS_MASK_ALL, 0, 0};
  LOG_IN_REG(inReg);
  LOG_RETURN_IF_FAILED(HCIFunction(&inReg, &outReg));
  int32_t state;
  // EAX carries the driver's status, with 0 meaning accepted. CallHci returns S_OK whatever status
  // the driver gave, so the status must be checked here.
  if (outReg.GHCI_EAX == 0) {
    // With the all-radio mask, bit 0 of ECX is taken as the state.
    state = static_cast<int32_t>(outReg.GHCI_ECX & 1);
  } else {
    LOG_INF(L"Arg3 = 0xffff failes, try Arg3 = 0x0001");
    outReg = GHCI_REGISTERS{};
    inReg.GHCI_EDX = WIRELESS_MASK_READ_SINGLE;
    LOG_IN_REG(inReg);
    LOG_RETURN_IF_FAILED(HCIFunction(&inReg, &outReg));
    if (outReg.GHCI_EAX != 0) {
      LOG_ERROR_CODE(E_FAIL);
      return E_FAIL;
    }
    // The state bit is reduced to 0 or 1 so the stored state keeps that range.
    state = (outReg.GHCI_ECX & WIRELESS_STATE_BIT) ? 1 : 0;
  }
  // The state is stored only after a read succeeds. Any failure leaves the previous value.
  m_nWirelessStatus = state;
  LOG_INF(L"Wireless state : %d", m_nWirelessStatus);
  return S_OK;
}

HRESULT WirelessControlbyHCI::SetWirelessStatus() {
  LOG_SCOPE();
  GHCI_REGISTERS outReg{};
  GHCI_REGISTERS inReg{HCI_WRITE, WIRELESS_REGISTER, static_cast<uint32_t>(m_nWirelessStatus), WIRELESS_MASK_ALL,
                       0, 0};
  LOG_IN_REG(inReg);
  LOG_RETURN_IF_FAILED(HCIFunction(&inReg, &outReg));
  // When the all-radio write is accepted, the Bluetooth device is not touched.
  if (outReg.GHCI_EAX == 0) return S_OK;

  // Refused for all radios at once: one radio after another.
  LOG_INF(L"Arg3 = 0xFFFF failes, try Arg3 = 0x0200");
  outReg = GHCI_REGISTERS{};
  inReg.GHCI_EDX = WIRELESS_SINGLE_MASKS[0];
  LOG_IN_REG(inReg);
  LOG_RETURN_IF_FAILED(HCIFunction(&inReg, &outReg));
  if (outReg.GHCI_EAX != 0) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  // Results of the remaining masks are ignored: only the first single mask has to be accepted.
  for (size_t i = 1; i < std::size(WIRELESS_SINGLE_MASKS); ++i) {
    inReg.GHCI_EDX = WIRELESS_SINGLE_MASKS[i];
    LOG_IN_REG(inReg);
    HCIFunction(&inReg, &outReg);
  }

  LOG_TRC(L"m_BtCtrl Enable wireless on state : %d", m_nWirelessStatus);
  // Bluetooth power follows the requested state, and its result does not change the S_OK.
  if (m_nWirelessStatus != 0) {
    LOG_TRC(L"PowerOn blue tooth.");
    m_BtCtrl.PowerOn();
  } else {
    LOG_TRC(L"PowerOff blue tooth.");
    m_BtCtrl.PowerOff();
  }
  return S_OK;
}

int32_t WirelessControlbyHCI::initializeHotkeyDll(void* first, void* second) {
  LOG_SCOPE();
  if (FAILED(GetWirelessStatus())) {
    LOG_ERR(L"Get wireless status by HCI failed");
    return -1;
  }
  // Open's result is ignored. If it failed, the later power calls only log that the device is not
  // open.
  m_BtCtrl.Open();
  return 0;
}

int32_t WirelessControlbyHCI::getDisplayItemInfo(void* first, void* second, void* third) {
  LOG_SCOPE();
  return 0;
}

int32_t WirelessControlbyHCI::getCurrentItem(int32_t* item, void* second) {
  LOG_SCOPE();
  // An outside host may pass no item: nothing to write the state to.
  if (!item) {
    LOG_ERROR_CODE(E_POINTER);
    return -1;
  }
  if (FAILED(GetWirelessStatus())) {
    LOG_ERR(L"Get wireless status by HCI failed");
    return -1;
  }
  *item = m_nWirelessStatus;
  LOG_INF(L"Current wirelss status is %d", *item);
  return 0;
}

int32_t WirelessControlbyHCI::selectItem(uint32_t item, void* second) {
  LOG_SCOPE();
  DWORD recipients = BSM_APPLICATIONS;
  // The message is posted before the write, so it goes out even when the write then fails.
  BroadcastSystemMessageW(BSF_POSTMESSAGE, &recipients, g_uWmHotkeyWireless, 0, 0);
  LOG_INF(L"BroadcastSystemMessage WM_HOTKEY_WIRELESS");
  // Only bit 0 of the item counts. For example, 2 becomes 0 (off) and 3 becomes 1 (on).
  m_nWirelessStatus = static_cast<int32_t>(item & 1);
  LOG_INF(L"Try to set wireless state to %d", m_nWirelessStatus);
  if (FAILED(SetWirelessStatus())) {
    LOG_ERR(L"Set wireless status by HCI failed.");
    return -1;
  }
  LOG_INF(L"Wireless status after setting is %d", m_nWirelessStatus);
  return 0;
}

int32_t WirelessControlbyHCI::finalizeHotkeyDll() {
  LOG_SCOPE();
  LOG_INF(L"finalizeHotkeyDLL");
  return 0;
}
