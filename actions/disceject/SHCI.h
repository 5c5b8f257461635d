// The HCI caller of DiscEject and the device handle it holds.
#pragma once

#include <windows.h>

#include <cstdint>

#include "Ghci.h"

// The optical-drive registers.
constexpr uint32_t ODD_EJECT_CAPABILITY_REGISTER = 0xBD;  // read; bit 0 of GHCI_EDX set: no eject
constexpr uint32_t ODD_CONTROL_REGISTER = 0x76;
constexpr uint32_t ODD_POWER_ON = 0x101;
constexpr uint32_t ODD_EJECT = 0x103;

namespace QX {

// One device handle, null while closed.
class Driver {
 public:
  Driver() = default;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  virtual ~Driver();
  // False when a handle is already held or the device cannot be opened.
  virtual bool Open(const wchar_t* deviceName);
  virtual bool Close();
  // False when no handle is held, else whether the control code went through.
  virtual bool IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                         OVERLAPPED* overlapped);

 private:
  HANDLE m_hDevice = nullptr;
};

}  // namespace QX

// Sends register blocks to the HCI driver of the optical drive. The device is
// opened once, by the constructor; after a failed open every call fails.
class SHCI {
 public:
  SHCI();
  SHCI(const SHCI&) = delete;
  SHCI& operator=(const SHCI&) = delete;
  virtual ~SHCI();

  bool Call(const GHCI_REGISTERS& inReg, GHCI_REGISTERS& outReg);

 private:
  QX::Driver m_driver;
};
