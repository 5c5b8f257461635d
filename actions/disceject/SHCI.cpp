/*
 * Wraps one device handle: Driver opens it with read access, forwards control codes to it and
 * closes it, while SHCI opens the HCI device in its constructor and sends each register block as
 * IOCTL_GHCI input, with the output block filled in place. A failed open leaves the handle null,
 * so every later IoControl returns false.
 */
#include "SHCI.h"

#include "DeviceApi.h"

namespace QX {

Driver::~Driver() {
  if (m_hDevice) device::Io().CloseHandle(m_hDevice);
}

bool Driver::Open(const wchar_t* deviceName) {
  // A second Open returns false and keeps the handle already held.
  if (m_hDevice) return false;
  HANDLE h = device::Io().CreateFileW(deviceName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  m_hDevice = h;
  return true;
}

bool Driver::Close() {
  if (m_hDevice) {
    device::Io().CloseHandle(m_hDevice);
    m_hDevice = nullptr;
  }
  return true;
}

bool Driver::IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                       OVERLAPPED* overlapped) {
  if (!m_hDevice) return false;
  return device::Io().DeviceIoControl(m_hDevice, code, in, inSize, out, outSize, returned, overlapped) != FALSE;
}

}  // namespace QX

SHCI::SHCI() { m_driver.Open(GHCI_DEVICE_DISCEJECT); }

// The member's own destructor then finds the handle closed.
SHCI::~SHCI() { m_driver.Close(); }

bool SHCI::Call(const GHCI_REGISTERS& inReg, GHCI_REGISTERS& outReg) {
  // DeviceIoControl takes a non-const input pointer, so the block is copied and inReg stays
  // untouched.
  GHCI_REGISTERS in = inReg;
  DWORD returned = 0;
  return m_driver.IoControl(IOCTL_GHCI, &in, sizeof in, &outReg, sizeof outReg, &returned, nullptr);
}
