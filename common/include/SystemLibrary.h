// Libraries that Windows does not always map from the system folder are
// loaded from there alone, never from the program's or the working folder.
#pragma once

#include <windows.h>

// The library `name` of the system folder (kept loaded for the process's life),
// or null with the thread's last error set.
inline HMODULE LoadSystemLibrary(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The export `name` of `module` as a pointer of type F, or null.
template <class F>
F BindExport(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}
