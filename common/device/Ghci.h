// The register block of the maker's HCI driver and its control code.
#pragma once

#include <windows.h>

#include <cstdint>

// Six 32-bit registers, sent to and returned by the driver, one block each way.
struct GHCI_REGISTERS {
  uint32_t GHCI_EAX;  // in: function code; out: status, 0 on success
  uint32_t GHCI_EBX;  // in: register number
  uint32_t GHCI_ECX;  // in: value to write (0 for a read); out: value read
  uint32_t GHCI_EDX;  // in: further parameter of the register
  uint32_t GHCI_ESI;
  uint32_t GHCI_EDI;
};
static_assert(sizeof(GHCI_REGISTERS) == 24, "the driver takes exactly 24 bytes");

// FILE_DEVICE_UNKNOWN, function 0xA20, METHOD_BUFFERED, FILE_ANY_ACCESS.
constexpr DWORD IOCTL_GHCI = 0x222880;

constexpr uint32_t HCI_READ = 0xFE00;
constexpr uint32_t HCI_WRITE = 0xFF00;

// The wireless state; GHCI_EDX carries a radio mask.
constexpr uint32_t WIRELESS_REGISTER = 0x0056;
constexpr uint32_t WIRELESS_MASK_ALL = 0xFFFF;
constexpr uint32_t WIRELESS_MASK_READ_SINGLE = 0x0001;  // read: the state is bit 9 of GHCI_ECX
constexpr uint32_t WIRELESS_STATE_BIT = 0x0200;
constexpr uint32_t WIRELESS_SINGLE_MASKS[] = {0x0200, 0x0800, 0x2000, 0x4000};

// Device names of the driver.
#define GHCI_DEVICE_RADIOKEY L"\\\\.\\QMRBD"
#define GHCI_DEVICE_DISCEJECT L"\\\\.\\QMRBZ"
