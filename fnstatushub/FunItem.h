// A function-key feature item: owns the feature's hotkey plug-in and binds it by name.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "FnStatusHub_h.h"
#include "RegConfig.h"
#include "UniqueHandle.h"

struct LogCaller;

static_assert(sizeof(FxStatus) == 16, "FxStatus is four 32-bit fields");

// The hotkey plug-in contract as the hub calls it.
typedef int(WINAPI* PFN_InitializeHotkeyDll)(void* pFirst, uint32_t* pdwSecond);
typedef int(WINAPI* PFN_GetDisplayItemInfo)(uint32_t* pdwFirst, uint32_t* pdwSecond, uint32_t* pdwThird);
typedef int(WINAPI* PFN_GetCurrentItem)(uint32_t* pdwItem, uint32_t* pdwSecond);
typedef int(WINAPI* PFN_GetCustomItemText)(uint32_t dwItem, wchar_t* pszText, uint32_t cbText, uint32_t* pdwWord);

// Room for a path of 259 characters and its terminator.
constexpr size_t kDllPathChars = 260;

// One row of a feature's state table: the plug-in's item value and what it stands for.
struct FxState {
  uint32_t dwItem;
  const wchar_t* pszName;
  LONG res1;  // the higher resource id of the state's pair
  LONG res2;  // the lower one
};

// What tells one feature item from another; each feature's file holds its own.
struct FxItemTable {
  const wchar_t* pszToken;        // looked for in FuncList
  const wchar_t* pszDllName;      // the plug-in in the "Hotkey" folder
  const wchar_t* pszFeatureName;  // as Init's line names the feature
  LONG funcId;
  std::span<const FxState> states;
  uint32_t dwItemMask = 0xFFFFFFFFu;  // the bits of the plug-in's item that the rows compare
  uint32_t ToastSetting::*pToast;     // the feature's own toast switch
  bool bAllInOneOnly = false;         // offered on all-in-one desktops only
};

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

  // The operations of the feature classes, by the feature's table. Each serves
  // one method of the feature class (Init, GetCurrentStatus, SetShowToastReg,
  // _getCurrentStatusRes): it traces that method's scope and writes its lines
  // as the method's, at the line of the method's call (`caller`), so that they
  // name a line of the feature's own file.
  HRESULT _InitFx(const FxItemTable& fx, const LogCaller& caller);
  // The status read calls back into the feature class for its own traced
  // steps: the state translation and, where the feature has one, the name
  // update. They are called on this item, which is an Fx, so the steps may be
  // held as members of the base.
  template <class Fx>
  HRESULT _GetFxStatus(const FxItemTable& fx, const LogCaller& caller, FxStatus* pStatus,
                       HRESULT (Fx::*statusRes)(uint32_t, LONG*, LONG*),
                       HRESULT (Fx::*updateName)(uint32_t) = nullptr) {
    return _ReadFxStatus(fx, caller, pStatus, static_cast<StatusResStep>(statusRes),
                         static_cast<UpdateNameStep>(updateName));
  }
  HRESULT _SetFxToast(const FxItemTable& fx, const LogCaller& caller, int32_t lShowToast);
  // The state row of the item; no line when there is none.
  HRESULT _FindFxState(const FxItemTable& fx, const LogCaller& caller, uint32_t dwItem, LONG* pRes1, LONG* pRes2);

  int32_t m_bSupported = 0;
  UniqueModule m_hModule;

 private:
  using StatusResStep = HRESULT (CFunItem::*)(uint32_t, LONG*, LONG*);
  using UpdateNameStep = HRESULT (CFunItem::*)(uint32_t);

  HRESULT _BindFx(const FxItemTable& fx, const LogCaller& caller);
  HRESULT _ReadFxStatus(const FxItemTable& fx, const LogCaller& caller, FxStatus* pStatus, StatusResStep statusRes,
                        UpdateNameStep updateName);
};
