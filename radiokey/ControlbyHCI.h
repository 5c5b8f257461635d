// Wireless control on all-in-one desktops: the wireless register through HCI
// calls, and the Bluetooth radio's power when the radios are written one by one.
#pragma once

#include <windows.h>

#include "BtAcpi/BtAcpi.h"
#include "DllInterface.h"
#include "Ghci.h"

// The registered message broadcast before each wireless change.
extern UINT g_uWmHotkeyWireless;

class WirelessControlbyHCI : public DllInterface {
 public:
  WirelessControlbyHCI();
  ~WirelessControlbyHCI() override;

  int32_t initializeHotkeyDll(void* first, void* second) override;
  int32_t getDisplayItemInfo(void* first, void* second, void* third) override;
  int32_t getCurrentItem(int32_t* item, void* second) override;
  int32_t selectItem(uint32_t item, void* second) override;
  int32_t finalizeHotkeyDll() override;

 private:
  HRESULT GetWirelessStatus();
  HRESULT SetWirelessStatus();
  HRESULT HCIFunction(const GHCI_REGISTERS* inReg, GHCI_REGISTERS* outReg);

  int32_t m_nWirelessStatus = 0;  // 0 off, 1 on: last read or last requested
  CBtAcpi m_BtCtrl;
};
