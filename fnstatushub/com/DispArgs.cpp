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

namespace {

// The types a VARIANT may hold by value.
bool IsVariantType(VARTYPE vt) { return (vt <= VT_UINT && vt != 15) || vt == VT_RECORD; }

// By-value arguments that the platform's dispatch takes for an [out]
// parameter: scalars and strings, not interfaces, errors or records.
bool IsPlainValue(VARTYPE vt) {
  switch (vt) {
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_RECORD:
      return false;
    default:
      return IsVariantType(vt);
  }
}

// A reference to nowhere, also one behind a variant's reference (one level,
// as far as a conversion looks).
bool IsNullReference(const VARIANTARG* arg) {
  if ((V_VT(arg) & VT_BYREF) == 0) return false;
  if (V_BYREF(arg) == nullptr) return true;
  const VARIANT* target = V_VT(arg) == (VT_VARIANT | VT_BYREF) ? V_VARIANTREF(arg) : nullptr;
  return target != nullptr && (V_VT(target) & VT_BYREF) != 0 && V_BYREF(target) == nullptr;
}

}  // namespace

HRESULT DispArgs::_ArgError(UINT nParam, HRESULT hr) const {
  if (m_puArgErr != nullptr) *m_puArgErr = m_pParams->cArgs - 1 - nParam;
  return hr;
}

HRESULT DispArgs::GetLong(UINT nParam, LONG* plValue) const {
  if (IsNullReference(_Arg(nParam))) return _Mismatch(nParam);
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = VariantChangeType(&value, _Arg(nParam), 0, VT_I4);
  if (hr == DISP_E_BADVARTYPE || hr == DISP_E_OVERFLOW) return _ArgError(nParam, hr);
  if (FAILED(hr)) return _Mismatch(nParam);
  *plValue = V_I4(&value);
  return S_OK;
}

HRESULT DispArgs::GetLongOut(UINT nParam, LONG** pplValue, LONG* plScratch) const {
  VARIANTARG* arg = _Arg(nParam);
  *pplValue = nullptr;
  if (V_VT(arg) == (VT_I4 | VT_BYREF)) {
    *pplValue = V_I4REF(arg);
    return S_OK;
  }
  // Any other reference, a variant's included, is not a long's.
  if ((V_VT(arg) & (VT_BYREF | VT_ARRAY)) != 0) return _Mismatch(nParam);
  if (!IsVariantType(V_VT(arg))) return _ArgError(nParam, DISP_E_BADVARTYPE);
  if (!IsPlainValue(V_VT(arg))) return _Mismatch(nParam);
  *plScratch = 0;
  *pplValue = plScratch;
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
