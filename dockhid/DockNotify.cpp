/*
 * Watches for the dock being plugged in or removed and tells the caller's window by posting
 * WM_DOCK_ARRIVED or WM_DOCK_REMOVED. InitfsHid records the owner, walks the USB tree once to post
 * the starting state, then creates a hidden child window of a class this library registers. The
 * window's WM_CREATE subscribes to USB device and hub interface arrivals, and WM_DEVICECHANGE
 * hands each record to OnDeviceChange. That handler reads the vendor and product out of the
 * interface name and flips g_bDockAttached, so the flag and the posted messages alternate.
 * WM_DESTROY drops the subscriptions and clears g_hNotifyWnd so a later InitfsHid builds a new
 * window.
 */
#include "DockNotify.h"

#include <dbt.h>

#include <cstring>

#include "DeviceApi.h"
#include "DockHid.h"
#include "DockUsb.h"

namespace dockhid {

// The window that receives the posts; InitfsHid overwrites it on each call with a non-null owner,
// even when the notification window already exists.
HWND g_hOwnerWnd;
HWND g_hNotifyWnd;
// 1 after an arrival was posted, 0 after a removal; it decides which device-change event
// OnDeviceChange listens for next.
BYTE g_bDockAttached;
// Both handles are set in WM_CREATE and released in WM_DESTROY.
HDEVNOTIFY g_hNotifyUsbDevice;
HDEVNOTIFY g_hNotifyUsbHub;

namespace {

const char kNotifyClass[] = "MY_USB_DLL";

// GUID_DEVINTERFACE_USB_DEVICE and GUID_DEVINTERFACE_USB_HUB.
const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const GUID kUsbHubInterface = {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};

// Subscribes `window` to arrivals and removals of devices of the given interface class; the filter
// names no single device, so every device of that class is reported.
HDEVNOTIFY RegisterInterfaceNotification(HWND window, const GUID& interfaceClass) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  // 32 is the size of the ANSI record, three DWORDs, the GUID and its one-character name array,
  // padded.
  filter.dbcc_size = 32;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = interfaceClass;
  return device::Notify().RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

// Registers the window class under the owner's instance. An earlier
// registration stays in place; one made by an earlier load of this library
// would still name that load's window procedure, so it is made again.
bool RegisterNotifyClass(HINSTANCE instance) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DockNotifyWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = kNotifyClass;
  if (RegisterClassExA(&wc)) return true;

  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (!GetClassInfoExA(instance, kNotifyClass, &existing)) return false;
  if (existing.lpfnWndProc == DockNotifyWndProc) return true;
  return UnregisterClassA(kNotifyClass, instance) && RegisterClassExA(&wc);
}

// Only the event that would change the state counts: while the dock is attached only
// removal-complete, while detached only arrival, so a repeated arrival of a dock already seen is
// ignored.
void OnDeviceChange(WPARAM event, LPARAM record) {
  if (event != (g_bDockAttached ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL)) return;
  // Only a device-interface record that holds at least one character of its name.
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(record);
  constexpr size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  // kNameOffset is 28, three DWORDs and a GUID, so a record of 28 bytes is refused while one of 29
  // gives ParseVidPid a length of 1.
  if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE || header->dbch_size <= kNameOffset) return;
  const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(record);

  int vendor = 0, product = 0;
  if (!ParseVidPid(device->dbcc_name, header->dbch_size - kNameOffset, &vendor, &product)) return;
  // Hub and device interfaces both arrive here; only a name whose vendor and product pair is in
  // DockIdTable changes the state.
  if (!IsDockId(static_cast<unsigned>(vendor), static_cast<unsigned>(product))) return;
  if (g_bDockAttached) {
    // Posted rather than sent, so the owner handles it from its own message loop after this
    // handler returns.
    PostMessageA(g_hOwnerWnd, WM_DOCK_REMOVED, 0, 0);
    g_bDockAttached = 0;
  } else {
    PostMessageA(g_hOwnerWnd, WM_DOCK_ARRIVED, 0, 0);
    g_bDockAttached = 1;
  }
}

}  // namespace

LRESULT CALLBACK DockNotifyWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_hNotifyUsbDevice = RegisterInterfaceNotification(window, kUsbDeviceInterface);
      g_hNotifyUsbHub = RegisterInterfaceNotification(window, kUsbHubInterface);
      return 0;
    // Clearing g_hNotifyWnd lets the next InitfsHid make a new window; the message then goes on to
    // DefWindowProcA.
    case WM_DESTROY:
      device::Notify().UnregisterDeviceNotification(g_hNotifyUsbDevice);
      device::Notify().UnregisterDeviceNotification(g_hNotifyUsbHub);
      g_hNotifyWnd = nullptr;
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint validate the region so WM_PAINT is not sent again.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_COMMAND:
      return 0;
    case WM_DEVICECHANGE:
      OnDeviceChange(wParam, lParam);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Reads exactly four characters as hexadecimal; a character that is not a hex digit counts as 0
// but still shifts. "0D62" gives 0x0D62, "12G4" gives 0x1204, and "AB" followed by the terminator
// gives 0xAB00, because the two missing digits still shift.
USHORT ParseHex4(const char* text) {
  unsigned value = 0;
  bool ended = false;
  for (int i = 0; i < 4; ++i) {
    // Digits behind the end of the text count as 0; nothing behind it is read.
    char c = ended ? '\0' : text[i];
    if (c == '\0') ended = true;
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    value = value * 16 + digit;
  }
  return static_cast<USHORT>(value);
}

int ParseVidPid(const char* name, size_t length, int* vendor, int* product) {
  char upper[MAX_PATH] = {};
  for (size_t i = 0; i < MAX_PATH - 1 && i < length && name[i] != '\0'; ++i) {
    char c = name[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const char* vid = std::strstr(upper, "#VID_");
  if (!vid) return 0;
  *vendor = ParseHex4(vid + 5);
  // The product marker is searched only from the vendor marker on, so a "&PID_" before "#VID_" is
  // not taken.
  const char* pid = std::strstr(vid, "&PID_");
  if (!pid) return 0;
  *product = ParseHex4(pid + 5);
  return 1;
}

}  // namespace dockhid

using namespace dockhid;

extern "C" BOOLEAN __cdecl InitfsHid(HWND owner) {
  // A null owner returns FALSE before any state changes.
  if (!owner) return FALSE;
  g_hOwnerWnd = owner;
  // A second call only retargets the posts to the new owner; it neither walks the tree nor posts a
  // state.
  if (g_hNotifyWnd) return TRUE;

  auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE));
  bool classReady = RegisterNotifyClass(instance);

  // The starting state is posted and stored before the window exists, so the owner hears it even
  // when no window can be made, and the flag matches the event OnDeviceChange expects next.
  if (EnumerateHostControllers() != 0) {
    PostMessageA(g_hOwnerWnd, WM_DOCK_ARRIVED, 0, 0);
    g_bDockAttached = 1;
  } else {
    PostMessageA(g_hOwnerWnd, WM_DOCK_REMOVED, 0, 0);
    g_bDockAttached = 0;
  }

  // Without a class of this library's own procedure no window is made.
  if (!classReady) return FALSE;
  // A zero-sized child of the owner; WM_CREATE runs inside this call, so the device subscriptions
  // exist once it returns.
  g_hNotifyWnd = CreateWindowExA(0, kNotifyClass, "", WS_CHILD, 0, 0, 0, 0, owner, nullptr, instance, nullptr);
  return g_hNotifyWnd ? TRUE : FALSE;
}
