#include "support/UsbTree.h"

#include <cstring>

namespace support {
namespace {

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes Utf16z(const std::wstring& text) {
  Bytes b((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) Put16(b, 2 * i, static_cast<uint16_t>(text[i]));
  return b;
}

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

Bytes Le32(uint32_t value) {
  Bytes b(4);
  Put32(b, 0, value);
  return b;
}

Bytes UsbRootHubName(const std::wstring& name, int64_t actualLength) {
  Bytes b(4);
  Bytes text = Utf16z(name);
  b.insert(b.end(), text.begin(), text.end());
  Put32(b, 0, actualLength >= 0 ? static_cast<uint32_t>(actualLength) : static_cast<uint32_t>(b.size()));
  return b;
}

Bytes UsbNodeInformation(uint8_t ports) {
  Bytes b(76, 0);
  b[4] = 9;      // hub descriptor length
  b[5] = 0x29;   // hub descriptor type
  b[6] = ports;
  return b;
}

Bytes UsbConnectionInformation(uint32_t port, uint16_t vendor, uint16_t product, bool isHub, uint32_t status) {
  Bytes b(365, 0);
  Put32(b, 0, port);
  b[4] = 18;  // device descriptor length
  b[5] = 1;   // device descriptor type
  Put16(b, 6, 0x0200);
  Put16(b, 12, vendor);
  Put16(b, 14, product);
  b[24] = isHub ? 1 : 0;
  Put32(b, 31, status);
  return b;
}

Bytes UsbConnectionName(uint32_t port, const std::wstring& name, int64_t actualLength) {
  Bytes b(8, 0);
  Bytes text = Utf16z(name);
  b.insert(b.end(), text.begin(), text.end());
  Put32(b, 0, port);
  Put32(b, 4, actualLength >= 0 ? static_cast<uint32_t>(actualLength) : static_cast<uint32_t>(b.size()));
  return b;
}

Bytes UsbDockRequest(uint32_t port, uint16_t command) {
  Bytes b(30, 0);
  Put32(b, 0, port);
  b[4] = 0x80;
  b[5] = 0x06;
  Put16(b, 6, 0x1834);
  Put16(b, 8, command);
  Put16(b, 10, 8);
  return b;
}

Bytes UsbDockReply(uint32_t port, uint16_t command, uint8_t echo, uint16_t reply) {
  Bytes b = UsbDockRequest(port, command);
  b[12] = echo;
  Put16(b, 13, reply);
  return b;
}

std::string UsbPath(const std::string& hubName) { return "\\\\.\\" + hubName; }

UsbTree& UsbTree::Controller(int n, const std::string& rootHub) {
  std::string path = "\\\\.\\HCD" + std::to_string(n);
  fake_.Line("device " + path);
  fake_.Line("ioctl " + path + " " + std::to_string(kUsbRootHubNameCode) + " ok " +
             Hex(UsbRootHubName(Widen(rootHub))));
  return *this;
}

UsbTree& UsbTree::Hub(const std::string& name, int ports) {
  fake_.Line("device " + UsbPath(name));
  fake_.Line("ioctl " + UsbPath(name) + " " + std::to_string(kUsbNodeInformationCode) + " ok " +
             Hex(UsbNodeInformation(static_cast<uint8_t>(ports))));
  return *this;
}

UsbTree& UsbTree::Device(const std::string& hub, int port, uint16_t vendor, uint16_t product, uint32_t status) {
  fake_.Line("ioctl " + UsbPath(hub) + " " + std::to_string(kUsbConnectionInformationCode) + " in " +
             Hex(Le32(port)) + " ok " + Hex(UsbConnectionInformation(port, vendor, product, false, status)));
  return *this;
}

UsbTree& UsbTree::ChildHub(const std::string& hub, int port, const std::string& child, uint16_t vendor,
                           uint16_t product) {
  fake_.Line("ioctl " + UsbPath(hub) + " " + std::to_string(kUsbConnectionInformationCode) + " in " +
             Hex(Le32(port)) + " ok " + Hex(UsbConnectionInformation(port, vendor, product, true, kConnected)));
  fake_.Line("ioctl " + UsbPath(hub) + " " + std::to_string(kUsbConnectionNameCode) + " in " + Hex(Le32(port)) +
             " ok " + Hex(UsbConnectionName(port, Widen(child))));
  return *this;
}

UsbTree& UsbTree::Reply(const std::string& hub, int port, uint16_t command, uint8_t echo, uint16_t reply) {
  Bytes request = UsbDockRequest(port, command);
  request.resize(12);
  fake_.Line("ioctl " + UsbPath(hub) + " " + std::to_string(kUsbDescriptorRequestCode) + " in " + Hex(request) +
             " ok " + Hex(UsbDockReply(port, command, echo, reply)));
  return *this;
}

}  // namespace support
