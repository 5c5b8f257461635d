#include "com/TypeLibReg.h"

#include <oleauto.h>

#include <cwchar>

#include "UniqueHandle.h"

namespace {

HRESULT LoadModuleTypeLib(HINSTANCE hInstance, wchar_t (&szPath)[MAX_PATH], ITypeLib** ppTypeLib) {
  *ppTypeLib = nullptr;
  DWORD n = GetModuleFileNameW(hInstance, szPath, MAX_PATH);
  if (n == 0) return HRESULT_FROM_WIN32(GetLastError());
  if (n >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  return LoadTypeLibEx(szPath, REGKIND_NONE, ppTypeLib);
}

HRESULT RegisterLoadedTypeLib(ITypeLib* pTypeLib, wchar_t (&szPath)[MAX_PATH]) {
  wchar_t szHelpDir[MAX_PATH];
  wcscpy(szHelpDir, szPath);
  wchar_t* slash = wcsrchr(szHelpDir, L'\\');
  if (slash != nullptr) *slash = L'\0';
  return RegisterTypeLib(pTypeLib, szPath, szHelpDir);
}

bool IsRegistered(const TLIBATTR& attr) {
  BSTR path = nullptr;
  HRESULT hr = QueryPathOfRegTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, &path);
  SysFreeString(path);
  return SUCCEEDED(hr);
}

}  // namespace

HRESULT RegisterModuleTypeLib(HINSTANCE hInstance) {
  wchar_t szPath[MAX_PATH];
  ComPtr<ITypeLib> pTypeLib;
  HRESULT hr = LoadModuleTypeLib(hInstance, szPath, pTypeLib.put());
  if (FAILED(hr)) return hr;
  return RegisterLoadedTypeLib(pTypeLib.get(), szPath);
}

HRESULT UnRegisterModuleTypeLib(HINSTANCE hInstance) {
  wchar_t szPath[MAX_PATH];
  ComPtr<ITypeLib> pTypeLib;
  HRESULT hr = LoadModuleTypeLib(hInstance, szPath, pTypeLib.put());
  if (FAILED(hr)) return hr;
  TLIBATTR* pAttr = nullptr;
  hr = pTypeLib->GetLibAttr(&pAttr);
  if (FAILED(hr)) return hr;
  // The platform refuses to unregister a library whose registration it cannot
  // find. One that is gone, whole or in part, is registered again first, so
  // that what is left of it (its interfaces) goes too and the answer is S_OK.
  if (!IsRegistered(*pAttr)) hr = RegisterLoadedTypeLib(pTypeLib.get(), szPath);
  if (SUCCEEDED(hr)) {
    hr = UnRegisterTypeLib(pAttr->guid, pAttr->wMajorVerNum, pAttr->wMinorVerNum, pAttr->lcid, pAttr->syskind);
  }
  pTypeLib->ReleaseTLibAttr(pAttr);
  return hr;
}
