// The log module inside a DLL: its shared log file is closed when the DLL is unloaded.
#include <windows.h>

#include "DbgLog.h"

extern "C" __declspec(dllexport) void ProbeWrite(const wchar_t* text) { LOG_ERR(L"%s", text); }
