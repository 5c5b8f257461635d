/*
 * Base of the hub's function-key feature items. Each feature class passes its own FxItemTable to
 * these shared steps. Init checks that the feature's token is in the registry function list and,
 * for all-in-one-only features, that this machine is one. It then builds the plug-in path beside
 * the host executable, loads the plug-in and probes it through two exports. m_bSupported becomes 1
 * only after all of that, and the status read requires it. The status read asks the plug-in for
 * its current item and turns it into resource ids, through a step the feature supplies that often
 * uses _FindFxState. It then adds the feature's toast switch from the registry.
 */
#include "FunItem.h"

#include <cwchar>

#include "Common/RegConfig.h"
#include "DbgLog.h"
#include "PluginCall.h"
#include "RegConfig.h"

CFunItem::~CFunItem() { m_hModule.reset(); }

HRESULT CFunItem::_MakeDllPath(const wchar_t* pszExePath, DWORD dwExeLength, const wchar_t* pszDllName,
                               wchar_t (&szDllPath)[kDllPathChars]) {
  // The output is empty on every error path, so a failed call never leaves a partial path.
  szDllPath[0] = L'\0';
  // A cut host path names some other folder: never look for plug-ins there.
  if (dwExeLength >= kDllPathChars) return HResultFromWin32(ERROR_INSUFFICIENT_BUFFER);
  size_t folder = 0;
  // The folder runs up to and including the last separator. For "C:\App\host.exe" the last
  // backslash is at index 6, so folder is 7 and "C:\App\" is kept.
  for (size_t i = 0; i < dwExeLength; ++i) {
    if (pszExePath[i] == L'\\' || pszExePath[i] == L'/') folder = i + 1;
  }
  const wchar_t kHotkey[] = L"Hotkey\\";
  size_t hotkey = wcslen(kHotkey);
  size_t name = wcslen(pszDllName);
  // Nor in a folder that a cut plug-in path would name.
  if (folder + hotkey + name >= kDllPathChars) return HResultFromWin32(ERROR_FILENAME_EXCED_RANGE);
  wmemcpy(szDllPath, pszExePath, folder);
  wmemcpy(szDllPath + folder, kHotkey, hotkey);
  wmemcpy(szDllPath + folder + hotkey, pszDllName, name);
  szDllPath[folder + hotkey + name] = L'\0';
  return S_OK;
}

HRESULT CFunItem::LoadLib(const wchar_t* pszDllName) {
  LOG_SCOPE();
  if (pszDllName == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  wchar_t szExePath[kDllPathChars] = {};
  // A null module asks for the path of the host executable, not of this DLL.
  DWORD dwExeLength = GetModuleFileNameW(nullptr, szExePath, kDllPathChars);
  HRESULT hr = dwExeLength == 0 ? HResultFromWin32(static_cast<LONG>(GetLastError())) : S_OK;
  wchar_t szDllPath[kDllPathChars];
  if (SUCCEEDED(hr)) hr = _MakeDllPath(szExePath, dwExeLength, pszDllName, szDllPath);
  LOG_RETURN_IF_FAILED(hr);
  LOG_INF(L"Dll Path:%s", szDllPath);

  // The plug-in's own imports come from its folder, the host's folder and the
  // system folder, never from the working folder or PATH.
  m_hModule.reset(
      LoadLibraryExW(szDllPath, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  if (!m_hModule) {
    hr = HResultFromWin32(static_cast<LONG>(GetLastError()));
    LOG_ERROR_CODE(hr);
    return hr;
  }

  // Both exports must exist and return 0; a nonzero result fails the load. The library stays
  // loaded in m_hModule on these failures, but m_bSupported is not set.
  auto pfnInitialize = _GetPluginProc<PFN_InitializeHotkeyDll>("InitializeHotkeyDll");
  if (pfnInitialize == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  uint32_t dwInit = 0;
  if (CallPlugin(pfnInitialize, nullptr, &dwInit) != 0) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }

  auto pfnDisplay = _GetPluginProc<PFN_GetDisplayItemInfo>("GetDisplayItemInfo");
  if (pfnDisplay == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  uint32_t dwFirst = 0;
  uint32_t dwSecond = 0;
  // dwInit from the initialise call is passed on as the third argument. dwFirst and dwSecond are
  // only probed and not kept.
  if (CallPlugin(pfnDisplay, &dwFirst, &dwSecond, &dwInit) != 0) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  return S_OK;
}

// Requires a loaded plug-in. The export is looked up again on each call, and pdwItem must not be
// null because the trace reads it.
HRESULT CFunItem::GettCurrentItem(uint32_t* pdwItem, uint32_t* pdwSecond) {
  LOG_SCOPE();
  if (!m_hModule) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  auto pfnGetCurrentItem = _GetPluginProc<PFN_GetCurrentItem>("GetCurrentItem");
  if (pfnGetCurrentItem == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  if (CallPlugin(pfnGetCurrentItem, pdwItem, pdwSecond) != 0) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  LOG_INF(L"Current item: %d.", static_cast<int>(*pdwItem));
  return S_OK;
}

HRESULT CFunItem::_InitFx(const FxItemTable& fx, const LogCaller& caller) {
  LOG_SCOPE_FOR(caller);
  HRESULT hr = _BindFx(fx, caller);
  // The support line is written whether binding succeeded or not, and hr passes through unchanged.
  LOG_FOR(caller, LogInf, L"%s %s", fx.pszFeatureName, m_bSupported ? L"Supported" : L"Not Supported");
  return hr;
}

HRESULT CFunItem::_BindFx(const FxItemTable& fx, const LogCaller& caller) {
  int32_t bFound = 0;
  LOG_RETURN_IF_FAILED_FOR(caller, CRegConfig::CheckFuncInRegList(fx.pszToken, &bFound));
  // Only a found value of exactly 1 counts as listed.
  if (bFound != 1) {
    LOG_ERROR_CODE_FOR(caller, E_FAIL);
    return E_FAIL;
  }
  if (fx.bAllInOneOnly) {
    int32_t bAIOMachine = 0;
    LOG_RETURN_IF_FAILED_FOR(caller, CRegConfig::_IsAIOMachine(&bAIOMachine));
    // Not an error: the feature does not exist on this machine.
    if (bAIOMachine == 0) return E_FAIL;
  }
  // m_bSupported is set only after every check and the load have passed.
  LOG_RETURN_IF_FAILED_FOR(caller, LoadLib(fx.pszDllName));
  m_bSupported = 1;
  return S_OK;
}

HRESULT CFunItem::_ReadFxStatus(const FxItemTable& fx, const LogCaller& caller, FxStatus* pStatus,
                                StatusResStep statusRes, UpdateNameStep updateName) {
  LOG_SCOPE_FOR(caller);
  uint32_t dwItem = 0;
  uint32_t dwSecond = 0;
  ToastSetting toast = {};
  if (m_bSupported != 1) {
    LOG_ERROR_CODE_FOR(caller, E_FAIL);
    return E_FAIL;
  }
  // funcId is written before the item read, so it is set even when a later step fails.
  pStatus->funcId = fx.funcId;
  LOG_RETURN_IF_FAILED_FOR(caller, GettCurrentItem(&dwItem, &dwSecond));
  // Called through a member pointer on this item, so it runs the feature class's own step.
  if (FAILED((this->*statusRes)(dwItem, &pStatus->res1, &pStatus->res2))) {
    LOG_ERROR_CODE_FOR(caller, E_FAIL);
    return E_FAIL;
  }
  LOG_RETURN_IF_FAILED_FOR(caller, CRegConfig::GetToastSetting(&toast));
  // fx.pToast picks this feature's field out of the shared ToastSetting.
  pStatus->showToast = static_cast<LONG>(toast.*fx.pToast);
  if (updateName != nullptr) LOG_RETURN_IF_FAILED_FOR(caller, (this->*updateName)(dwItem));
  return S_OK;
}

HRESULT CFunItem::_SetFxToast(const FxItemTable& fx, const LogCaller& caller, int32_t lShowToast) {
  LOG_SCOPE_FOR(caller);
  ToastSetting toast = {};
  // A read-modify-write of the whole ToastSetting, so the other features' switches are written
  // back as they were.
  LOG_RETURN_IF_FAILED_FOR(caller, CRegConfig::GetToastSetting(&toast));
  toast.*fx.pToast = static_cast<uint32_t>(lShowToast);
  LOG_RETURN_IF_FAILED_FOR(caller, CRegConfig::SetToastSetting(toast));
  return S_OK;
}

HRESULT CFunItem::_FindFxState(const FxItemTable& fx, const LogCaller& caller, uint32_t dwItem, LONG* pRes1,
                               LONG* pRes2) {
  LOG_SCOPE_FOR(caller);
  for (const FxState& state : fx.states) {
    // Only the masked bits are compared. With a mask of 0xFF, item 0x0102 matches a row with
    // dwItem 0x02. The first matching row wins.
    if (state.dwItem != (dwItem & fx.dwItemMask)) continue;
    LOG_FOR(caller, LogInf, L"%s", state.pszName);
    *pRes1 = state.res1;
    *pRes2 = state.res2;
    return S_OK;
  }
  return E_FAIL;
}
