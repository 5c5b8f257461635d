// A function-key feature item: owns the feature's hotkey plug-in and binds it by name.
#pragma once

#include <windows.h>

#include <cstdint>

#include "FnStatusHub_h.h"
#include "UniqueHandle.h"

static_assert(sizeof(FxStatus) == 16, "FxStatus is four 32-bit fields");

// The hotkey plug-in contract as the hub calls it.
typedef int(WINAPI* PFN_InitializeHotkeyDll)(void* pFirst, uint32_t* pdwSecond);
typedef int(WINAPI* PFN_GetDisplayItemInfo)(uint32_t* pdwFirst, uint32_t* pdwSecond, uint32_t* pdwThird);
typedef int(WINAPI* PFN_GetCurrentItem)(uint32_t* pdwItem, uint32_t* pdwSecond);
typedef int(WINAPI* PFN_GetCustomItemText)(uint32_t dwItem, wchar_t* pszText, uint32_t cbText, uint32_t* pdwWord);

// Room for a path of 259 characters and its terminator.
constexpr size_t kDllPathChars = 260;

class CFunItem {
 public:
  CFunItem() = default;
  CFunItem(const CFunItem&) = delete;
  CFunItem& operator=(const CFunItem&) = delete;

  virtual HRESULT Init() = 0;
  virtual HRESULT GetCurrentStatus(FxStatus* pStatus) = 0;
  virtual HRESULT SetShowToastReg(int32_t lShowToast) = 0;
  virtual int32_t Uninitialize() = 0;
  // Frees the plug-in library; the plug-in is not finalised.
  virtual ~CFunItem();

  // The plug-in path: the host executable's folder, "Hotkey\" and the file name.
  // dwExeLength is what GetModuleFileNameW returned for a buffer of
  // kDllPathChars; a host path that was cut, or a joined path that does not
  // fit, gives an error and no path.
  static HRESULT _MakeDllPath(const wchar_t* pszExePath, DWORD dwExeLength, const wchar_t* pszDllName,
                              wchar_t (&szDllPath)[kDllPathChars]);

 protected:
  // Loads the plug-in from the host's "Hotkey" folder and probes it.
  HRESULT LoadLib(const wchar_t* pszDllName);
  // Asks the plug-in for its current item.
  HRESULT GettCurrentItem(uint32_t* pdwItem, uint32_t* pdwSecond);
  // The plug-in's export of that name, or null.
  template <class Pfn>
  Pfn _GetPluginProc(const char* pszName) const {
    return reinterpret_cast<Pfn>(reinterpret_cast<void*>(GetProcAddress(m_hModule.get(), pszName)));
  }

  int32_t m_bSupported = 0;
  UniqueModule m_hModule;
};
