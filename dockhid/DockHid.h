// The exports of DockHid.dll: plain names, ordinals from DockHid.def, the C
// calling convention (__cdecl: the caller removes the arguments). Every
// function but GetDllVersion returns a one-byte boolean, 1 or 0.
#pragma once

#include <windows.h>

extern "C" {

BOOLEAN __cdecl InitfsHid(HWND owner);

BOOLEAN __cdecl NonJpMode1FnEnable();
BOOLEAN __cdecl NonJpMode1FnDisable();
BOOLEAN __cdecl NonJpMode2FnEnable();
BOOLEAN __cdecl NonJpMode2FnDisable();
BOOLEAN __cdecl JpMode2FnEnable();
BOOLEAN __cdecl JpMode2FnDisable();

BOOLEAN __cdecl GetBatteryStatus(int* status);
BOOLEAN __cdecl OverlayStatus(int* status);
BOOLEAN __cdecl SetBackLight(unsigned int mode, unsigned int level);
BOOLEAN __cdecl BackLightStatus(int* first, int* second);
BOOLEAN __cdecl TouchpadVersion(unsigned char* version);

int __cdecl GetDllVersion();

}
