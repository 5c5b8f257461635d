// The real HID class driver calls, bound from the system folder's hid.dll at
// their first use.
#include "DeviceApi.h"
#include "SystemLibrary.h"

namespace device {
namespace {

// Holds the three bound entry points; each stays null when hid.dll or that export could not be
// found.
struct HidFunctions {
  decltype(&::HidD_GetHidGuid) getHidGuid = nullptr;
  decltype(&::HidD_GetAttributes) getAttributes = nullptr;
  decltype(&::HidD_SetOutputReport) setOutputReport = nullptr;
  DWORD bindError = ERROR_PROC_NOT_FOUND;  // why a missing function is missing
};

const HidFunctions& Bound() {
  // Bound once, at the first call from any method, and kept for the process; a failed load leaves
  // all three null and records the load's error in place of ERROR_PROC_NOT_FOUND.
  static const HidFunctions functions = [] {
    HidFunctions f;
    HMODULE hid = LoadSystemLibrary(L"hid.dll");
    if (!hid) {
      f.bindError = GetLastError();
      return f;
    }
    f.getHidGuid = BindExport<decltype(f.getHidGuid)>(hid, "HidD_GetHidGuid");
    f.getAttributes = BindExport<decltype(f.getAttributes)>(hid, "HidD_GetAttributes");
    f.setOutputReport = BindExport<decltype(f.setOutputReport)>(hid, "HidD_SetOutputReport");
    return f;
  }();
  return functions;
}

// Stands in for a missing BOOLEAN call: returns FALSE like a failed HID call and sets the last
// error to why binding failed.
BOOLEAN Unbound() {
  SetLastError(Bound().bindError);
  return FALSE;
}

class Win32Hid final : public HidApi {
 public:
  // HidD_GetHidGuid returns nothing, so when it is missing the GUID is zeroed rather than an error
  // being set.
  void HidD_GetHidGuid(LPGUID guid) override {
    if (Bound().getHidGuid) {
      Bound().getHidGuid(guid);
    } else if (guid) {
      *guid = GUID{};
    }
  }
  BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) override {
    return Bound().getAttributes ? Bound().getAttributes(device, attributes) : Unbound();
  }
  BOOLEAN HidD_SetOutputReport(HANDLE device, PVOID report, ULONG length) override {
    return Bound().setOutputReport ? Bound().setOutputReport(device, report, length) : Unbound();
  }
};

}  // namespace

HidApi& Hid() {
  static Win32Hid instance;
  return instance;
}

}  // namespace device
