// Wireless control on other machines: every radio on at set-up, then the
// airplane-mode report to the button HID device at each selection.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include "DllInterface.h"
#include "Ghci.h"

class WirelessControlbyAirplaneModeDriver : public DllInterface {
 public:
  WirelessControlbyAirplaneModeDriver();
  ~WirelessControlbyAirplaneModeDriver() override;

  int32_t initializeHotkeyDll(void* first, void* second) override;
  int32_t getDisplayItemInfo(void* first, void* second, void* third) override;
  int32_t getCurrentItem(int32_t* item, void* second) override;
  int32_t selectItem(uint32_t item, void* second) override;
  int32_t finalizeHotkeyDll() override;

 private:
  int32_t openAllRadioDevice();
  HRESULT FindHidDevice();
  HRESULT SetAirplaneModeOnOff();
  HRESULT HCIFunction(const GHCI_REGISTERS* inReg, GHCI_REGISTERS* outReg);

  // The found button device's interface detail; owned, freed by finalizeHotkeyDll.
  PSP_DEVICE_INTERFACE_DETAIL_DATA_W m_pDeviceInterfaceDetailData = nullptr;
};
