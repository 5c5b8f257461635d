// Every call that reaches a driver or device of the maker's hardware (the HCI
// driver, the Bluetooth radio's ACPI device, the button HID device, the USB
// host controllers and hubs) goes through one of the interfaces below, so that
// the programs can be run against a scripted device in tests. The shipped
// programs link the implementations that make the real Win32 calls
// (device_win32, one object per interface, so that a program imports only the
// DLLs of the calls it makes); test builds link device_fake instead. The
// methods keep the Win32 signatures.
#pragma once

#include <windows.h>
#include <setupapi.h>

extern "C" {
#include <hidsdi.h>
}

#include "UniqueHandle.h"

namespace device {

// Device handles: opens, control codes and closes, and the pauses that the
// device protocols prescribe (kernel32).
class IoApi {
 public:
  virtual ~IoApi() = default;

  virtual HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) = 0;
  virtual HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) = 0;
  virtual BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                               LPDWORD returned, LPOVERLAPPED overlapped) = 0;
  virtual BOOL CloseHandle(HANDLE device) = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
};

// The lists of device interfaces (setupapi).
class SetupApi {
 public:
  virtual ~SetupApi() = default;

  virtual HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) = 0;
  virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo, const GUID* classGuid,
                                           DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData) = 0;
  virtual BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                                PDWORD requiredSize, PSP_DEVINFO_DATA deviceInfo) = 0;
  virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) = 0;
};

// The HID class driver (hid.dll). The real calls bind the library at their
// first use from the system folder; when it cannot be bound, HidD_GetHidGuid
// gives the null class (whose list holds no device) and the other two fail.
class HidApi {
 public:
  virtual ~HidApi() = default;

  virtual void HidD_GetHidGuid(LPGUID guid) = 0;
  virtual BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) = 0;
  virtual BOOLEAN HidD_SetOutputReport(HANDLE device, PVOID report, ULONG length) = 0;
};

// Device-interface arrival and removal notifications to a window (user32).
class NotifyApi {
 public:
  virtual ~NotifyApi() = default;

  virtual HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) = 0;
  virtual BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) = 0;
};

// The implementations this program was linked with.
IoApi& Io();
SetupApi& Setup();
HidApi& Hid();
NotifyApi& Notify();

namespace detail {

struct DeviceHandle {
  using pointer = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { Io().CloseHandle(h); }
};

struct DeviceList {
  using pointer = HDEVINFO;
  static HDEVINFO Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HDEVINFO list) { Setup().SetupDiDestroyDeviceInfoList(list); }
};

}  // namespace detail

// A device handle opened through Io(), closed through it.
using UniqueDeviceHandle = UniqueAny<detail::DeviceHandle>;
// A list of device interfaces had through Setup(), destroyed through it.
using UniqueDeviceList = UniqueAny<detail::DeviceList>;

}  // namespace device
