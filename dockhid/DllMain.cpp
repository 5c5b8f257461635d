#include <windows.h>

// Loading and unloading need nothing: all state is plain data, zero at load.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
