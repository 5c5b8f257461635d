// Registration of the type library that a module carries as resource TYPELIB 1.
#pragma once

#include <windows.h>

// Registers the library with the module's path, its help folder the module's folder.
HRESULT RegisterModuleTypeLib(HINSTANCE hInstance);
// Removes the library's registration; one that is already gone counts as removed.
HRESULT UnRegisterModuleTypeLib(HINSTANCE hInstance);
