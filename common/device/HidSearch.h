// The search for the button HID device: the first present HID interface, in
// enumeration order, with the button device's vendor and product ID.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include "ButtonHidId.h"

struct LogCaller;

namespace device {

// Searches the HID interfaces and keeps the match's interface detail in
// *detail (a heap block of exactly the size the platform asked for; null on
// every failure). Traces the caller's scope and writes every line as the
// caller's, at the line of its call; the closing line with the list, block
// and handle values only when asked for. S_OK when a device is kept, else E_FAIL.
HRESULT SearchButtonHidDevice(PSP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, const LogCaller& caller, bool closingLine);

// Frees a detail block of the search and sets the pointer null.
void FreeHidDetail(PSP_DEVICE_INTERFACE_DETAIL_DATA_W* detail);

// Opens a kept device path as the search and the sends do (no access asked
// for, shared for reading and writing).
HANDLE OpenHidDevice(const wchar_t* path);

}  // namespace device
