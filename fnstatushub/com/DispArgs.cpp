#include "com/DispArgs.h"

#include <oleauto.h>

#include <cstring>
#include <cwchar>

HRESULT DispArgs::CheckCount(UINT cArgs) const {
  if (m_pParams == nullptr) return DISP_E_BADPARAMCOUNT;
  if (m_pParams->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (m_pParams->cArgs != cArgs || (cArgs != 0 && m_pParams->rgvarg == nullptr)) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

HRESULT DispArgs::_Mismatch(UINT nParam) const {
  if (m_puArgErr != nullptr) *m_puArgErr = m_pParams->cArgs - 1 - nParam;
  return DISP_E_TYPEMISMATCH;
}

HRESULT DispArgs::GetLong(UINT nParam, LONG* plValue) const {
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = VariantChangeType(&value, _Arg(nParam), 0, VT_I4);
  if (FAILED(hr)) return _Mismatch(nParam);
  *plValue = V_I4(&value);
  return S_OK;
}

HRESULT DispArgs::GetLongOut(UINT nParam, LONG** pplValue, VARIANT** ppvarValue) const {
  VARIANTARG* arg = _Arg(nParam);
  *pplValue = nullptr;
  *ppvarValue = nullptr;
  if (V_VT(arg) == (VT_I4 | VT_BYREF)) {
    *pplValue = V_I4REF(arg);
  } else if (V_VT(arg) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(arg) != nullptr) {
    *ppvarValue = V_VARIANTREF(arg);
  } else {
    return _Mismatch(nParam);
  }
  return S_OK;
}

HRESULT DispArgs::GetRecordRef(UINT nParam, const wchar_t* pszName, ULONG cbSize, void** ppvRecord) const {
  VARIANTARG* arg = _Arg(nParam);
  *ppvRecord = nullptr;
  if (V_VT(arg) != (VT_RECORD | VT_BYREF) || arg->pRecInfo == nullptr) return _Mismatch(nParam);
  ULONG cb = 0;
  BSTR bstrName = nullptr;
  bool matches = SUCCEEDED(arg->pRecInfo->GetSize(&cb)) && cb == cbSize &&
                 SUCCEEDED(arg->pRecInfo->GetName(&bstrName)) && bstrName != nullptr &&
                 wcscmp(bstrName, pszName) == 0;
  SysFreeString(bstrName);
  if (!matches) return _Mismatch(nParam);
  *ppvRecord = arg->pvRecord;
  return S_OK;
}

HRESULT DispMethodResult(HRESULT hrMethod, VARIANT* pVarResult, EXCEPINFO* pExcepInfo) {
  if (pVarResult != nullptr) VariantInit(pVarResult);
  if (SUCCEEDED(hrMethod)) return S_OK;
  if (pExcepInfo != nullptr) {
    memset(pExcepInfo, 0, sizeof *pExcepInfo);
    pExcepInfo->scode = hrMethod;
  }
  return DISP_E_EXCEPTION;
}
