// The real device calls: the only implementation in a shipped program.
#include "DeviceApi.h"

namespace device {
namespace {

// Wraps the real Win32 calls, one object for the whole program.
class Win32Device final : public DeviceApi {
 public:
  HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override {
    // The :: qualifier calls the system function; unqualified, the name would resolve to this
    // member and recurse.
    return ::CreateFileW(path, access, share, security, disposition, flags, templateFile);
  }
  HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override {
    return ::CreateFileA(path, access, share, security, disposition, flags, templateFile);
  }
  BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       LPDWORD returned, LPOVERLAPPED overlapped) override {
    return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
  }
  // Closes the handle at the system; the caller must not use it afterwards.
  BOOL CloseHandle(HANDLE device) override { return ::CloseHandle(device); }

  HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) override {
    // The returned list must be destroyed through SetupDiDestroyDeviceInfoList.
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

  // Each HID method forwards its arguments and result unchanged.
  void HidD_GetHidGuid(LPGUID guid) override { ::HidD_GetHidGuid(guid); }
  BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) override {
    return ::HidD_GetAttributes(device, attributes);
  }
  BOOLEAN HidD_SetOutputReport(HANDLE device, PVOID report, ULONG length) override {
    return ::HidD_SetOutputReport(device, report, length);
  }

  // Blocks the calling thread for the given milliseconds.
  void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

DeviceApi& Device() {
  // A function-local static is built at the first call, once, even with several threads calling,
  // and every later call returns the same object.
  static Win32Device instance;
  return instance;
}

}  // namespace device
