// The records and control codes of the USB host-controller and hub drivers
// that the dock walk uses, with the layouts those drivers read and write.
#pragma once

#include <windows.h>

#include <cstddef>

namespace dockhid {

// The host-controller driver and the hub driver each take 0x220408 as their own request.
constexpr DWORD IOCTL_USB_GET_ROOT_HUB_NAME = 0x220408;
constexpr DWORD IOCTL_USB_GET_NODE_INFORMATION = 0x220408;
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_INFORMATION = 0x22040C;
constexpr DWORD IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION = 0x220410;
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_NAME = 0x220414;

// The only ConnectionStatus at which the walk checks a port's vendor and product.
constexpr ULONG DeviceConnected = 1;

#pragma pack(push, 1)

// Packed to the byte, so its six bytes are what the first, fixed-size request gives the driver to
// learn ActualLength.
struct USB_ROOT_HUB_NAME {
  ULONG ActualLength;  // size of the whole record the full name needs
  WCHAR RootHubName[1];
};

struct USB_HUB_DESCRIPTOR {
  UCHAR bDescriptorLength;
  UCHAR bDescriptorType;
  // Bounds EnumerateHub's port loop, so at most 255 ports are tried per hub.
  UCHAR bNumberOfPorts;
  USHORT wHubCharacteristics;
  UCHAR bPowerOnToPowerGood;
  UCHAR bHubControlCurrent;
  UCHAR bRemoveAndPowerMask[64];
};

// 76 bytes packed; the same buffer goes in and comes out of IOCTL_USB_GET_NODE_INFORMATION.
struct USB_NODE_INFORMATION {
  ULONG NodeType;
  USB_HUB_DESCRIPTOR HubDescriptor;
  UCHAR HubIsBusPowered;
};

struct USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
};

struct USB_PIPE_INFO {
  UCHAR EndpointDescriptor[7];
  ULONG ScheduleOffset;
};

// Thirty entries of 11 bytes bring the record to the 365 bytes asserted below.
constexpr int kPipeEntries = 30;

struct USB_NODE_CONNECTION_INFORMATION {
  // The caller sets it, counting from 1, before each request.
  ULONG ConnectionIndex;
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  UCHAR CurrentConfigurationValue;
  BOOLEAN LowSpeed;
  BOOLEAN DeviceIsHub;
  USHORT DeviceAddress;
  ULONG NumberOfOpenPipes;
  ULONG ConnectionStatus;
  USB_PIPE_INFO PipeList[kPipeEntries];
};

// 10 bytes packed, with the name starting at byte 8.
struct USB_NODE_CONNECTION_NAME {
  ULONG ConnectionIndex;
  ULONG ActualLength;  // size of the whole record the full name needs
  WCHAR NodeName[1];
};

struct USB_SETUP_PACKET {
  UCHAR bmRequest;
  UCHAR bRequest;
  USHORT wValue;
  USHORT wIndex;
  USHORT wLength;
};

// Room behind the setup packet for the dock's answer; only the first three bytes are read.
constexpr int kDockDataBytes = 18;

struct USB_DESCRIPTOR_REQUEST {
  ULONG ConnectionIndex;
  USB_SETUP_PACKET SetupPacket;
  UCHAR Data[kDockDataBytes];
};

#pragma pack(pop)

// The header sizes, 4 and 8, turn an ActualLength into a character count.
constexpr size_t kRootHubNameHeader = offsetof(USB_ROOT_HUB_NAME, RootHubName);
constexpr size_t kNodeConnectionNameHeader = offsetof(USB_NODE_CONNECTION_NAME, NodeName);

// These pin the packed layouts the drivers read and write, so a changed field stops the build.
static_assert(sizeof(USB_ROOT_HUB_NAME) == 6 && kRootHubNameHeader == 4);
static_assert(sizeof(USB_NODE_INFORMATION) == 76 && offsetof(USB_NODE_INFORMATION, HubDescriptor.bNumberOfPorts) == 6);
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION) == 365);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor.idVendor) == 12);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor.idProduct) == 14);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceIsHub) == 24);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus) == 31);
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == 10 && kNodeConnectionNameHeader == 8);
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == 30 && offsetof(USB_DESCRIPTOR_REQUEST, Data) == 12);

}  // namespace dockhid
