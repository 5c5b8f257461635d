// The real device-interface list calls.
#include "DeviceApi.h"

namespace device {
namespace {

// Each method passes its arguments straight to the SetupAPI function of the same name, qualified
// with :: so it does not call the member itself; results come back untouched.
class Win32Setup final : public SetupApi {
 public:
  HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) override {
    return ::SetupDiGetClassDevsW(classGuid, enumerator, parent, flags);
  }
  BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo, const GUID* classGuid, DWORD index,
                                   PSP_DEVICE_INTERFACE_DATA interfaceData) override {
    return ::SetupDiEnumDeviceInterfaces(set, deviceInfo, classGuid, index, interfaceData);
  }
  BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                        PDWORD requiredSize, PSP_DEVINFO_DATA deviceInfo) override {
    return ::SetupDiGetDeviceInterfaceDetailW(set, interfaceData, detail, detailSize, requiredSize, deviceInfo);
  }
  BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override { return ::SetupDiDestroyDeviceInfoList(set); }
};

}  // namespace

// Returns one instance made at the first call and shared by every caller; a function-local static
// is initialized once even when several threads reach it first.
SetupApi& Setup() {
  static Win32Setup instance;
  return instance;
}

}  // namespace device
