/*
 * Records the live module globally and reports its file path.
 */
#include "com/ComModule.h"

ComModule* g_pComModule = nullptr;

ComModule::ComModule() { g_pComModule = this; }

HRESULT ComModule::GetModulePath(wchar_t* pszPath, DWORD cchPath) const {
  DWORD n = GetModuleFileNameW(m_hInstance, pszPath, cchPath);
  if (n == 0) {
    DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) would be S_OK, so a missing code becomes E_FAIL.
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
  }
  if (n >= cchPath) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  return S_OK;
}
