// The Bluetooth radio's ACPI device: found by its interface class, powered on
// and off by control codes without buffers.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <cstdint>

// {5291CDA8-ACC2-4FCF-B566-8187E74C9D97}
constexpr GUID GUID_DEVINTERFACE_RFACPI_BT = {0x5291cda8, 0xacc2, 0x4fcf,
                                              {0xb5, 0x66, 0x81, 0x87, 0xe7, 0x4c, 0x9d, 0x97}};

// Device type 0x1388, METHOD_BUFFERED, FILE_ANY_ACCESS, functions 1 to 4.
constexpr DWORD IOCTL_RFACPI_BT_DUSB = 0x13880004;
constexpr DWORD IOCTL_RFACPI_BT_AUSB = 0x13880008;
constexpr DWORD IOCTL_RFACPI_BT_BTPO = 0x1388000C;
constexpr DWORD IOCTL_RFACPI_BT_BTPF = 0x13880010;

class CBtAcpi {
 public:
  CBtAcpi() = default;
  virtual ~CBtAcpi();
  CBtAcpi(const CBtAcpi&) = delete;
  CBtAcpi& operator=(const CBtAcpi&) = delete;

  // Opens the first interface of the class, closing any handle held before;
  // true when the device is open afterwards.
  bool Open();
  // 1 when both control codes succeeded, else 0.
  int32_t PowerOn();
  int32_t PowerOff();

 private:
  static constexpr size_t kPathChars = 1024;

  // The path of the first interface of the class in `list`, which it destroys
  // on every road; true when the path was written.
  static bool GetDeviceInterfacePath(const GUID& classGuid, wchar_t (&path)[kPathChars], HDEVINFO list);
  bool IsOpen() const { return m_hBtDevice != INVALID_HANDLE_VALUE; }
  bool Send(DWORD code);
  void Close();

  HANDLE m_hBtDevice = INVALID_HANDLE_VALUE;
};
