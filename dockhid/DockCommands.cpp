// The dock command exports: each one checks its arguments, finds the dock
// anew and sends it one command word through the hub it hangs on.
#include "DockHid.h"
#include "DockUsb.h"

#include "DeviceApi.h"

namespace dockhid {
namespace {

// The reply expected from most commands. Turning the backlight on expects its own reply instead,
// and bit 0x0004 in a battery reply marks a fault.
constexpr USHORT kDockOk = 0x0001;
constexpr USHORT kBacklightOnOk = 0x0101;
constexpr USHORT kBatteryFault = 0x0004;

// Walks the tree, opens the dock's hub and sends the command: true when the
// dock answered, with its reply word.
bool RunDockCommand(USHORT command, USHORT* reply) {
  *reply = 0;
  // The tree walk runs on every call, before the hub path and port are read, and a count of zero
  // ends the command with false.
  if (EnumerateHostControllers() == 0) return false;
  device::UniqueDeviceHandle hub = OpenUsbNode(g_szDockHubPath);
  if (!hub) return false;
  // A nonzero result means the dock answered, with its reply word written through reply.
  return SendDockCommand(hub.get(), static_cast<ULONG>(g_nDockPort), command, reply) != 0;
}

BOOLEAN Expect(USHORT command, USHORT expected) {
  USHORT reply;
  // Succeeds only when the dock answered and its reply equals the expected word exactly.
  return RunDockCommand(command, &reply) && reply == expected;
}

}  // namespace
}  // namespace dockhid

using dockhid::Expect;
using dockhid::RunDockCommand;

extern "C" {

BOOLEAN __cdecl NonJpMode1FnEnable() { return Expect(0x0001, dockhid::kDockOk); }
BOOLEAN __cdecl NonJpMode1FnDisable() { return Expect(0x0002, dockhid::kDockOk); }
BOOLEAN __cdecl NonJpMode2FnEnable() { return Expect(0x0003, dockhid::kDockOk); }
BOOLEAN __cdecl NonJpMode2FnDisable() { return Expect(0x0004, dockhid::kDockOk); }
BOOLEAN __cdecl JpMode2FnEnable() { return Expect(0x0005, dockhid::kDockOk); }
BOOLEAN __cdecl JpMode2FnDisable() { return Expect(0x0006, dockhid::kDockOk); }

BOOLEAN __cdecl GetBatteryStatus(int* status) {
  if (!status) return FALSE;
  *status = 0;
  USHORT reply;
  // A reply with the fault bit set counts as failure and leaves status at 0.
  if (!RunDockCommand(0x0007, &reply) || (reply & dockhid::kBatteryFault)) return FALSE;
  *status = reply;
  return TRUE;
}

BOOLEAN __cdecl OverlayStatus(int* status) {
  if (!status) return FALSE;
  *status = 0;
  USHORT reply;
  if (!RunDockCommand(0x0008, &reply)) return FALSE;
  *status = reply;
  return TRUE;
}

BOOLEAN __cdecl SetBackLight(unsigned int mode, unsigned int level) {
  switch (mode) {
    case 0:
      return Expect(0x000A, dockhid::kDockOk);
    case 1:
      return Expect(0x010A, dockhid::kBacklightOnOk);
    case 2:
      // The level goes in the high byte and 0x0B in the low byte. For example, level 128 gives
      // 0x800B, so 0 and values above 255 are refused.
      if (level == 0 || level > 255) return FALSE;
      return Expect(static_cast<USHORT>(level * 256 + 0x0B), dockhid::kDockOk);
    default:
      return FALSE;
  }
}

BOOLEAN __cdecl BackLightStatus(int* first, int* second) {
  if (!first || !second) return FALSE;
  *first = 0;
  USHORT reply;
  if (!RunDockCommand(0x000C, &reply)) return FALSE;
  *first = reply & 0xFF;
  *second = reply >> 8;
  return TRUE;
}

BOOLEAN __cdecl TouchpadVersion(unsigned char* version) {
  if (!version) return FALSE;
  version[0] = 0;
  version[1] = 0;
  USHORT reply;
  if (!RunDockCommand(0x000D, &reply)) return FALSE;
  // The low byte fills version[0] and the high byte version[1]. Both are 0 on failure.
  version[0] = static_cast<unsigned char>(reply & 0xFF);
  version[1] = static_cast<unsigned char>(reply >> 8);
  return TRUE;
}

int __cdecl GetDllVersion() { return 263; }

}  // extern "C"
