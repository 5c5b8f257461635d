// The one COM object creation of ToastLink, linked in: the shipped program
// makes the platform call, a test build a recording stand-in.
#pragma once

#include <objbase.h>

HRESULT CreateComInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object);
