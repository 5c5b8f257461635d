// The test build's system folder: "system" beside its executable, where a
// stand-in for the installer waits.
#include "SystemFolder.h"

#include <windows.h>

#include <cwchar>

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  wchar_t* slash = wcsrchr(folder, L'\\');
  if (!slash) return {};
  return std::wstring(folder, static_cast<size_t>(slash - folder)) + L"\\system";
}
