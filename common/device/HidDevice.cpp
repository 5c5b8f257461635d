/*
 * Keeps the button HID device's interface detail in a global. FindHidDevice fills it through the
 * search, CallHIDDriver needs it set and opens the kept device path anew for each report, and
 * FreeHidDeviceDetail releases it and leaves it null, so a later CallHIDDriver returns E_POINTER.
 */
#include "HidDevice.h"

#include "DbgLog.h"
#include "DeviceApi.h"
#include "HidSearch.h"

// The line after a successful open differs by program.
#ifndef BUTTON_HID_OPENED_TEXT
#error "BUTTON_HID_OPENED_TEXT must be set by the build"
#endif

PSP_DEVICE_INTERFACE_DETAIL_DATA_W g_pDeviceInterfaceDetailData = nullptr;

HRESULT FindHidDevice() {
  LOG_ORIGIN(self);
  // Passing true makes the search write its closing hDevInfo/hFile line.
  return device::SearchButtonHidDevice(&g_pDeviceInterfaceDetailData, LOG_CALLER(self), true);
}

HRESULT CallHIDDriver(BYTE reportId, BYTE data) {
  LOG_SCOPE();
  if (!g_pDeviceInterfaceDetailData) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  BYTE report[2] = {reportId, data};
  // The handle is closed through Io() when device leaves scope, so every return below closes it.
  device::UniqueDeviceHandle device(device::OpenHidDevice(g_pDeviceInterfaceDetailData->DevicePath));
  if (!device) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  LOG_INF(BUTTON_HID_OPENED_TEXT);
  // The report is exactly two bytes, reportId first.
  BOOLEAN sent = device::Hid().HidD_SetOutputReport(device.get(), report, sizeof report);
  LOG_INF(L"HidD_SetOutputReport");
  HRESULT hr = S_OK;
  if (!sent) {
    hr = E_FAIL;
    LOG_ERROR_CODE(hr);
  }
  return hr;
}

void FreeHidDeviceDetail() { device::FreeHidDetail(&g_pDeviceInterfaceDetailData); }
