// Scripts a USB tree for the fake device (see FakeDevice.h): host controllers
// "\\.\HCD<n>", hubs by the names the drivers report, the devices on their
// ports and the answers of a device to GET_DESCRIPTOR requests sent through
// its hub. The records have the layouts of the USB host-controller and hub
// drivers; the builders are public for scripts of malformed answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/FakeDevice.h"

namespace support {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kUsbRootHubNameCode = 0x220408;
constexpr uint32_t kUsbNodeInformationCode = 0x220408;
constexpr uint32_t kUsbConnectionInformationCode = 0x22040C;
constexpr uint32_t kUsbDescriptorRequestCode = 0x220410;
constexpr uint32_t kUsbConnectionNameCode = 0x220414;

// A little-endian 32-bit word as four bytes (an input prefix, say).
Bytes Le32(uint32_t value);

// USB_ROOT_HUB_NAME: ActualLength (the whole record) and the UTF-16 name with
// its terminator; `actualLength` overrides the length field.
Bytes UsbRootHubName(const std::wstring& name, int64_t actualLength = -1);
// USB_NODE_INFORMATION (76 bytes) of a hub with that many ports.
Bytes UsbNodeInformation(uint8_t ports);
// USB_NODE_CONNECTION_INFORMATION (365 bytes).
Bytes UsbConnectionInformation(uint32_t port, uint16_t vendor, uint16_t product, bool isHub, uint32_t status);
// USB_NODE_CONNECTION_NAME: port, ActualLength, UTF-16 name with terminator.
Bytes UsbConnectionName(uint32_t port, const std::wstring& name, int64_t actualLength = -1);
// The 30-byte USB_DESCRIPTOR_REQUEST of a dock command as sent: type 0x18,
// index 0x34, the command word in wIndex, wLength 8, data zero.
Bytes UsbDockRequest(uint32_t port, uint16_t command);
// The same request as the dock returns it: Data[0] = echo, Data[1..2] = reply.
Bytes UsbDockReply(uint32_t port, uint16_t command, uint8_t echo, uint16_t reply);

// "\\.\" and a hub name: the device path of a hub.
std::string UsbPath(const std::string& hubName);

class UsbTree {
 public:
  static constexpr uint32_t kConnected = 1;

  explicit UsbTree(FakeDevice& fake) : fake_(fake) {}

  // Host controller n, answering with its root hub's name.
  UsbTree& Controller(int n, const std::string& rootHub);
  // A hub that opens and has `ports` ports.
  UsbTree& Hub(const std::string& name, int ports);
  // A device that is not a hub on a port of `hub`.
  UsbTree& Device(const std::string& hub, int port, uint16_t vendor, uint16_t product,
                  uint32_t status = kConnected);
  // A hub on a port of `hub`, with the name its driver reports (the child
  // hub itself is scripted with Hub()).
  UsbTree& ChildHub(const std::string& hub, int port, const std::string& child, uint16_t vendor = 0x0424,
                    uint16_t product = 0x2514);
  // The device on that port answers `command` with `echo` and `reply`.
  UsbTree& Reply(const std::string& hub, int port, uint16_t command, uint8_t echo, uint16_t reply);
  // The dock's usual answer: the command's low byte echoed.
  UsbTree& Answer(const std::string& hub, int port, uint16_t command, uint16_t reply) {
    return Reply(hub, port, command, static_cast<uint8_t>(command & 0xFF), reply);
  }

 private:
  FakeDevice& fake_;
};

}  // namespace support
