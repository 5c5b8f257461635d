// The notification window that tells the caller's window about the dock.
#pragma once

#include <windows.h>

#include <cstddef>

namespace dockhid {

constexpr UINT WM_DOCK_ARRIVED = WM_USER + 0x200;
constexpr UINT WM_DOCK_REMOVED = WM_USER + 0x300;

extern HWND g_hOwnerWnd;
extern HWND g_hNotifyWnd;
extern BYTE g_bDockAttached;
extern HDEVNOTIFY g_hNotifyUsbDevice;
extern HDEVNOTIFY g_hNotifyUsbHub;

LRESULT CALLBACK DockNotifyWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Reads "#VID_xxxx" and the "&PID_xxxx" behind it from a device-interface
// name of at most `length` characters, letters in either case.
int ParseVidPid(const char* name, size_t length, int* vendor, int* product);
USHORT ParseHex4(const char* text);

}  // namespace dockhid
