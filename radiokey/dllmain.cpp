// The hotkey plug-in's exports and entry function: one instance per process,
// made afresh by every InitializeHotkeyDll.
#include <windows.h>

#include <cstdint>

#include "DbgLog.h"
#include "DllInterface.h"
#include "RadioKeyDLL.h"

DllInterface* g_pDllInterface = nullptr;

namespace {

void DestroyInstance() {
  if (!g_pDllInterface) return;
  g_pDllInterface->finalizeHotkeyDll();
  delete g_pDllInterface;
  g_pDllInterface = nullptr;
}

}  // namespace

extern "C" {

int32_t InitializeHotkeyDll(void* first, void* second) {
  LOG_SCOPE();
  DestroyInstance();
  g_pDllInterface = DllClassFactory::CreateDllInterface();
  // An instance whose set-up failed stays and serves the later calls.
  if (g_pDllInterface) g_pDllInterface->initializeHotkeyDll(first, second);
  return 0;
}

int32_t GetCurrentItem(int32_t* item, void* second) {
  LOG_SCOPE();
  if (g_pDllInterface) g_pDllInterface->getCurrentItem(item, second);
  return 0;
}

int32_t SelectItem(uint32_t item, void* second) {
  LOG_SCOPE();
  if (g_pDllInterface) g_pDllInterface->selectItem(item, second);
  return 0;
}

int32_t GetDisplayItemInfo(void* first, void* second, void* third) {
  LOG_SCOPE();
  if (g_pDllInterface) g_pDllInterface->getDisplayItemInfo(first, second, third);
  return 0;
}

int32_t FinalizeHotkeyDll() {
  LOG_SCOPE();
  DestroyInstance();
  return 0;
}

int32_t FocusItem(uint32_t item, void* second) {
  LOG_SCOPE();
  return SelectItem(item, second);
}

int32_t IsDualBrtCtrl(void* value) {
  LOG_SCOPE();
  if (!value) {
    LOG_ERROR_CODE(-1);
    return -1;
  }
  return 0;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  // Hosts free the library without finalising it: an unload by FreeLibrary
  // (not the end of the process) takes the instance and its open Bluetooth
  // device with it.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) DestroyInstance();
  return TRUE;
}

}  // extern "C"
