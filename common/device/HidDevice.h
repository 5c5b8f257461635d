// Access to the button HID device: find it once, then send it two-byte output reports.
#pragma once

#include <windows.h>
#include <setupapi.h>

// The found device's interface detail (its device path); null when none is kept.
extern PSP_DEVICE_INTERFACE_DETAIL_DATA_W g_pDeviceInterfaceDetailData;

// S_OK when a device with the button's vendor and product ID was found and kept, else E_FAIL.
HRESULT FindHidDevice();

// Sends the output report {reportId, data} to the kept device, opening it for this call.
// S_OK; E_POINTER when no device is kept or it cannot be opened; E_FAIL when the report is refused.
HRESULT CallHIDDriver(BYTE reportId, BYTE data);

// Frees the kept detail, on the roads where its holder is done with it.
void FreeHidDeviceDetail();
