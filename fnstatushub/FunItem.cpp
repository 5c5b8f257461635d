#include "FunItem.h"

#include <cwchar>

#include "Common/RegConfig.h"
#include "DbgLog.h"

CFunItem::~CFunItem() { m_hModule.reset(); }

HRESULT CFunItem::_MakeDllPath(const wchar_t* pszExePath, DWORD dwExeLength, const wchar_t* pszDllName,
                               wchar_t (&szDllPath)[kDllPathChars]) {
  szDllPath[0] = L'\0';
  // A cut host path names some other folder: never look for plug-ins there.
  if (dwExeLength >= kDllPathChars) return HResultFromWin32(ERROR_INSUFFICIENT_BUFFER);
  size_t folder = 0;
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
  DWORD dwExeLength = GetModuleFileNameW(nullptr, szExePath, kDllPathChars);
  HRESULT hr = dwExeLength == 0 ? HResultFromWin32(static_cast<LONG>(GetLastError())) : S_OK;
  wchar_t szDllPath[kDllPathChars];
  if (SUCCEEDED(hr)) hr = _MakeDllPath(szExePath, dwExeLength, pszDllName, szDllPath);
  LOG_RETURN_IF_FAILED(hr);
  LOG_INF(L"Dll Path:%s", szDllPath);

  m_hModule.reset(LoadLibraryW(szDllPath));
  if (!m_hModule) {
    hr = HResultFromWin32(static_cast<LONG>(GetLastError()));
    LOG_ERROR_CODE(hr);
    return hr;
  }

  auto pfnInitialize = _GetPluginProc<PFN_InitializeHotkeyDll>("InitializeHotkeyDll");
  if (pfnInitialize == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  uint32_t dwInit = 0;
  if (pfnInitialize(nullptr, &dwInit) != 0) {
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
  if (pfnDisplay(&dwFirst, &dwSecond, &dwInit) != 0) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  return S_OK;
}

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
  if (pfnGetCurrentItem(pdwItem, pdwSecond) != 0) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  LOG_INF(L"Current item: %d.", static_cast<int>(*pdwItem));
  return S_OK;
}
