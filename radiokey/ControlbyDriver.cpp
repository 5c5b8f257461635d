/*
 * Controls wireless through HCI writes and a HID output report. Set-up writes 1 to the wireless
 * register once for each mask in kSetUpMasks. It then searches for the button HID device and keeps
 * that device's interface detail in m_pDeviceInterfaceDetailData. Each selection opens that device
 * afresh and sends the fixed two-byte airplane report, whatever item is passed. Reading the
 * current item and the display info do nothing and return 0.
 */
#include "ControlbyDriver.h"

#include "DbgLog.h"
#include "DeviceApi.h"
#include "HciCall.h"
#include "HidSearch.h"

namespace {

// The airplane-mode toggle: report ID 2, data 1.
constexpr BYTE kAirplaneReport[2] = {0x02, 0x01};

// Single radios first, all radios last.
constexpr uint32_t kSetUpMasks[] = {0x0200, 0x0800, 0x2000, 0x4000, 0xFFFF};

}  // namespace

WirelessControlbyAirplaneModeDriver::WirelessControlbyAirplaneModeDriver() {
  LOG_TRC(L"***Wireless control by airplane mode driver start***");
}

WirelessControlbyAirplaneModeDriver::~WirelessControlbyAirplaneModeDriver() {
  LOG_TRC(L"***Wireless control by airplane mode driver over***");
}

HRESULT WirelessControlbyAirplaneModeDriver::HCIFunction(const GHCI_REGISTERS* inReg, GHCI_REGISTERS* outReg) {
  LOG_ORIGIN(self);
  // The format prints the status and the value read in decimal.
  return radiokey::CallHci(inReg, outReg, LOG_CALLER(self), L"Output Data : Arg0 = %d, Arg2 = %d");
}

int32_t WirelessControlbyAirplaneModeDriver::openAllRadioDevice() {
  LOG_SCOPE();
  GHCI_REGISTERS outReg{};
  // The third register is the value written, 1 for on. The mask in EDX is filled in on each pass.
  GHCI_REGISTERS inReg{HCI_WRITE, WIRELESS_REGISTER, 1, 0, 0, 0};
  for (uint32_t mask : kSetUpMasks) {
    inReg.GHCI_EDX = mask;
    // Every result is ignored, so a refused mask does not stop the rest, and the method returns 0
    // in all cases.
    HCIFunction(&inReg, &outReg);
  }
  return 0;
}

HRESULT WirelessControlbyAirplaneModeDriver::FindHidDevice() {
  LOG_ORIGIN(self);
  return device::SearchButtonHidDevice(&m_pDeviceInterfaceDetailData, LOG_CALLER(self), false);
}

HRESULT WirelessControlbyAirplaneModeDriver::SetAirplaneModeOnOff() {
  LOG_SCOPE();
  if (!m_pDeviceInterfaceDetailData) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  LOG_INF(L"before CreateFile");
  LOG_INF(L"device path : %s", m_pDeviceInterfaceDetailData->DevicePath);
  // The device is opened for this one report and closed by the handle wrapper when the method
  // returns.
  device::UniqueDeviceHandle device(device::OpenHidDevice(m_pDeviceInterfaceDetailData->DevicePath));
  if (!device) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  LOG_INF(L"after CreateFile");
  // The report is copied into a writable array because HidD_SetOutputReport takes a non-const
  // buffer.
  BYTE report[2] = {kAirplaneReport[0], kAirplaneReport[1]};
  HRESULT hr = S_OK;
  if (device::Hid().HidD_SetOutputReport(device.get(), report, sizeof report)) {
    LOG_INF(L"after HidD_SetOutputReport");
  } else {
    hr = E_FAIL;
    LOG_ERROR_CODE(hr);
  }
  return hr;
}

int32_t WirelessControlbyAirplaneModeDriver::initializeHotkeyDll(void* first, void* second) {
  LOG_SCOPE();
  // Radios are switched on before the search, and a failed search does not undo that. Only the
  // search decides the result.
  openAllRadioDevice();
  if (FAILED(FindHidDevice())) {
    LOG_ERR(L"Find Hid Device failed!");
    return -1;
  }
  return 0;
}

int32_t WirelessControlbyAirplaneModeDriver::getDisplayItemInfo(void* first, void* second, void* third) {
  LOG_SCOPE();
  return 0;
}

int32_t WirelessControlbyAirplaneModeDriver::getCurrentItem(int32_t* item, void* second) {
  LOG_SCOPE();
  LOG_INF(L"It is not necessary on non-AIO machine to get the wireless state.");
  return 0;
}

int32_t WirelessControlbyAirplaneModeDriver::selectItem(uint32_t item, void* second) {
  LOG_SCOPE();
  // `item` is not read here: each selection sends the same report.
  if (FAILED(SetAirplaneModeOnOff())) {
    LOG_ERR(L"Setting airplane mode by driver failed");
    return -1;
  }
  return 0;
}

int32_t WirelessControlbyAirplaneModeDriver::finalizeHotkeyDll() {
  LOG_SCOPE();
  device::FreeHidDetail(&m_pDeviceInterfaceDetailData);
  return 0;
}
