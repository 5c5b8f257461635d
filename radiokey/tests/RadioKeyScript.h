// The devices that the wireless plug-in talks to, as lines of the fake
// device's script: the HCI driver's register calls and answers, the button
// HID device and the Bluetooth radio device.
#pragma once

#include <cstdint>
#include <string>

#include "support/FakeDevice.h"

namespace radiokey_test {

inline const char kHci[] = "\\\\.\\QMRBD";
inline const char kHidClass[] = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
inline const char kButton[] = "\\\\?\\hid#button";
inline const char kBtClass[] = "{5291cda8-acc2-4fcf-b566-8187e74c9d97}";
inline const char kBt[] = "\\\\?\\acpi#bt";

// Register blocks as the driver receives them.
inline std::string Read(uint32_t mask) { return support::HexWords({0xFE00, 0x56, 0, mask, 0, 0}); }
inline std::string Write(uint32_t state, uint32_t mask) {
  return support::HexWords({0xFF00, 0x56, state, mask, 0, 0});
}
// An answer: status and value read.
inline std::string Answer(uint32_t status, uint32_t value) {
  return support::HexWords({status, 0, value, 0, 0, 0});
}

// A rule answering the HCI calls whose block starts like `block` (its first
// four words); with an empty block, every call.
inline std::string Hci(const std::string& block, const std::string& answer) {
  return std::string("ioctl ") + kHci + " 0x222880 " + (block.empty() ? "" : "in " + block.substr(0, 32) + " ") +
         "ok " + answer;
}

inline const std::string kHciDevice = std::string("device ") + kHci;

}  // namespace radiokey_test
