/*
 * Finds the dock by walking the root hub of each USB host controller that opens and the hubs below
 * it, then talks to the dock through the hub it hangs on. EnumerateHostControllers resets the
 * match count, and EnumerateHub recurses through hub ports; each connected dock port overwrites
 * g_szDockHubPath and g_nDockPort and increments g_nDockMatches, so after several matches the last
 * port walked is the one kept. Names come in two steps: a fixed record learns the needed length,
 * then a heap record of that size is filled. SendDockCommand takes a hub handle and port; the
 * walk's handles are owned by UniqueDeviceHandle and closed when they leave scope.
 */
#include "DockUsb.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "DeviceApi.h"
#include "DockVendor.h"
#include "UsbRecords.h"

namespace dockhid {

// A device is the dock only when its vendor and product both match the same row.
const DockId DockIdTable[4] = {
    {0x0D62, 0xD660},
    {0x0D62, 0xD670},
    {0x0D62, 0x02B0},
    {DOCK_MAKER_VENDOR_ID, 0x0323},
};

char g_szDockHubPath[MAX_PATH];
int g_nDockPort;
int g_nDockMatches;

bool IsDockId(unsigned vendor, unsigned product) {
  for (const auto& id : DockIdTable) {
    if (id.vendor == vendor && id.product == product) return true;
  }
  return false;
}

namespace {

// The byte count the driver reports is discarded; only success is returned.
bool Ioctl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
  DWORD returned = 0;
  return device::Io().DeviceIoControl(h, code, in, inSize, out, outSize, &returned, nullptr) != FALSE;
}

// Converts a driver's UTF-16 name of at most `units` characters (it may lack a
// terminator) into the ANSI code page. A name that does not fit in MAX_PATH
// bytes with its terminator is refused rather than cut.
bool ConvertName(const WCHAR* name, size_t units, char (&out)[MAX_PATH]) {
  // The name stops at its first terminator or at `units`, whichever comes first; an empty name
  // succeeds with an empty string.
  units = wcsnlen(name, units);
  out[0] = '\0';
  if (units == 0) return true;
  int n = WideCharToMultiByte(CP_ACP, 0, name, static_cast<int>(units), out, MAX_PATH - 1, nullptr, nullptr);
  if (n <= 0) {
    out[0] = '\0';
    return false;
  }
  out[n] = '\0';
  return true;
}

}  // namespace

// Write access with write sharing, and only a device that already exists is opened.
device::UniqueDeviceHandle OpenUsbNode(const char* path) {
  return device::UniqueDeviceHandle(
      device::Io().CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

int EnumerateHostControllers() {
  g_nDockMatches = 0;
  // Controllers are tried by number 0 to 9; one that does not open is skipped, so a gap in the
  // numbers does not end the walk.
  for (int n = 0; n < 10; ++n) {
    char path[16];
    // The longest path, "\\.\HCD9", is 8 characters, well inside 16.
    std::snprintf(path, sizeof path, "\\\\.\\HCD%d", n);
    device::UniqueDeviceHandle controller = OpenUsbNode(path);
    if (!controller) continue;
    char rootHub[MAX_PATH];
    if (GetRootHubName(controller.get(), rootHub)) EnumerateHub(rootHub);
  }
  return g_nDockMatches;
}

// Returns 1 with `name` filled, or 0. Below 6 bytes there is no room for the header and one
// character. Example: ActualLength 16 gives (16 - 4) / 2 = 6 characters for ConvertName.
int GetRootHubName(HANDLE hostController, char (&name)[MAX_PATH]) {
  USB_ROOT_HUB_NAME probe{};
  if (!Ioctl(hostController, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, &probe, sizeof probe)) return 0;
  // The length must at least hold the header and one character.
  ULONG size = probe.ActualLength;
  if (size < sizeof(USB_ROOT_HUB_NAME)) return 0;
  auto record = MakeZeroedHeapPtr<USB_ROOT_HUB_NAME>(size);
  if (!record) return 0;
  USB_ROOT_HUB_NAME* r = record.get();
  if (!Ioctl(hostController, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, r, size)) return 0;
  // Only what was allocated is read, whatever the second answer says.
  return ConvertName(r->RootHubName, (size - kRootHubNameHeader) / sizeof(WCHAR), name) ? 1 : 0;
}

void EnumerateHub(const char* hubName, int depth) {
  // "\\.\" and the name; a path that does not fit names another device when cut.
  char path[MAX_PATH];
  // "\\.\" takes 4 bytes and the terminator one, so a name longer than MAX_PATH - 5 characters is
  // skipped along with everything below it.
  if (std::strlen(hubName) > MAX_PATH - 1 - 4) return;
  std::snprintf(path, sizeof path, "\\\\.\\%s", hubName);
  device::UniqueDeviceHandle hub = OpenUsbNode(path);
  if (!hub) return;

  USB_NODE_INFORMATION info{};
  if (!Ioctl(hub.get(), IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info)) return;

  const ULONG ports = info.HubDescriptor.bNumberOfPorts;
  for (ULONG port = 1; port <= ports; ++port) {
    // A fresh zeroed block per port, so nothing from the previous port's answer carries over; a
    // failed allocation ends the port loop, a failed request skips only that port.
    auto block = MakeZeroedHeapPtr<USB_NODE_CONNECTION_INFORMATION>(sizeof(USB_NODE_CONNECTION_INFORMATION));
    if (!block) break;
    USB_NODE_CONNECTION_INFORMATION* connection = block.get();
    connection->ConnectionIndex = port;
    if (!Ioctl(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, connection, sizeof *connection, connection,
               sizeof *connection)) {
      continue;
    }
    if (connection->DeviceIsHub) {
      char child[MAX_PATH];
      // The root hub is depth 0, so hubs down to depth kMaxHubDepth are opened and anything deeper
      // is not walked.
      if (depth < kMaxHubDepth && GetNodeConnectionName(hub.get(), port, child)) EnumerateHub(child, depth + 1);
    } else if (connection->ConnectionStatus == DeviceConnected &&
               IsDockId(connection->DeviceDescriptor.idVendor, connection->DeviceDescriptor.idProduct)) {
      // `path` is under MAX_PATH with its terminator, so the copy fits and replaces any earlier
      // path whole.
      std::memcpy(g_szDockHubPath, path, std::strlen(path) + 1);
      g_nDockPort = static_cast<int>(port);
      ++g_nDockMatches;
    }
  }
}

// The same two-step scheme as GetRootHubName, with the port index set in both requests. An
// ActualLength of 10 or less holds no character; 20 gives (20 - 8) / 2 = 6.
int GetNodeConnectionName(HANDLE hub, ULONG port, char (&name)[MAX_PATH]) {
  USB_NODE_CONNECTION_NAME probe{};
  probe.ConnectionIndex = port;
  if (!Ioctl(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, &probe, sizeof probe, &probe, sizeof probe)) return 0;
  ULONG size = probe.ActualLength;
  if (size <= sizeof(USB_NODE_CONNECTION_NAME)) return 0;  // the port has no name
  auto record = MakeZeroedHeapPtr<USB_NODE_CONNECTION_NAME>(size);
  if (!record) return 0;
  USB_NODE_CONNECTION_NAME* r = record.get();
  r->ConnectionIndex = port;
  if (!Ioctl(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, r, size, r, size)) return 0;
  return ConvertName(r->NodeName, (size - kNodeConnectionNameHeader) / sizeof(WCHAR), name) ? 1 : 0;
}

// Sends one GET_DESCRIPTOR to `port` through `hub` with the command word in wIndex. The first data
// byte must repeat the command's low byte, and the next two form the reply, low byte first: for
// command 0x010A, data 0x0A, 0x01, 0x01 returns 1 with reply 0x0101, while a first byte of 0x0B
// returns 0 with reply 0.
int SendDockCommand(HANDLE hub, ULONG port, USHORT command, USHORT* reply) {
  *reply = 0;
  USB_DESCRIPTOR_REQUEST request{};
  request.ConnectionIndex = port;
  request.SetupPacket.bmRequest = 0x80;  // device to host, standard, device
  request.SetupPacket.bRequest = 0x06;   // GET_DESCRIPTOR
  request.SetupPacket.wValue = 0x1834;   // type 0x18, index 0x34: the dock's command descriptor
  request.SetupPacket.wIndex = command;
  request.SetupPacket.wLength = 8;
  if (!Ioctl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, &request, sizeof request, &request,
             sizeof request)) {
    return 0;
  }
  if (request.Data[0] != (command & 0xFF)) return 0;
  *reply = static_cast<USHORT>(request.Data[1] + 256 * request.Data[2]);
  return 1;
}

}  // namespace dockhid
