#include "com/DispArgs.h"

#include <oleauto.h>

#include <cstring>
#include <cwchar>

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

// A variant reference to a variant that holds a reference to nowhere, of a
// type that the platform's conversion copies through the reference: an array
// of anything, a value that a variant holds, or a record without its type
// information. The conversion refuses the other types (none, null, a
// variant, one it does not know) before it reads the reference.
bool ReadsThroughNull(const VARIANTARG* arg) {
  if (V_VT(arg) != (VT_VARIANT | VT_BYREF) || V_VARIANTREF(arg) == nullptr) return false;
  const VARIANT* inner = V_VARIANTREF(arg);
  const VARTYPE vt = V_VT(inner);
  if ((vt & VT_BYREF) == 0 || V_BYREF(inner) != nullptr || (vt & (VT_VECTOR | VT_RESERVED)) != 0) return false;
  if ((vt & VT_ARRAY) != 0) return true;
  const VARTYPE base = vt & VT_TYPEMASK;
  if (base == VT_RECORD) return inner->pRecInfo == nullptr;
  return base > VT_NULL && base != VT_VARIANT && IsVariantType(base);
}

}  // namespace

bool DispArgs::HoldsNullRead() const {
  if (m_pParams == nullptr) return false;
  if (m_pParams->cArgs != 0 && m_pParams->rgvarg == nullptr) return true;
  if (m_pParams->cNamedArgs != 0 && m_pParams->rgdispidNamedArgs == nullptr) return true;
  for (UINT i = 0; i < m_pParams->cArgs; ++i) {
    if (ReadsThroughNull(&m_pParams->rgvarg[i])) return true;
  }
  return false;
}

HRESULT DispArgs::CheckCount(UINT cArgs) const {
  if (m_pParams == nullptr || m_pParams->cNamedArgs > m_pParams->cArgs) return E_INVALIDARG;
  if (m_pParams->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (m_pParams->cArgs != cArgs || (cArgs != 0 && m_pParams->rgvarg == nullptr)) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

HRESULT DispArgs::_ArgError(UINT nParam, HRESULT hr) const {
  if (m_puArgErr != nullptr) *m_puArgErr = m_pParams->cArgs - 1 - nParam;
  return hr;
}

HRESULT DispArgs::CheckReadable(UINT nParam) const {
  return ReadsThroughNull(_Arg(nParam)) ? _Mismatch(nParam) : S_OK;
}

HRESULT DispArgs::GetLong(UINT nParam, LONG* plValue) const {
  HRESULT hr = CheckReadable(nParam);
  if (FAILED(hr)) return hr;
  VARIANT value;
  VariantInit(&value);
  hr = VariantChangeType(&value, _Arg(nParam), 0, VT_I4);
  if (FAILED(hr)) return _ArgError(nParam, hr);
  *plValue = V_I4(&value);
  return S_OK;
}

HRESULT DispArgs::GetLongOut(UINT nParam, LONG** pplValue, LONG* plScratch) const {
  *pplValue = nullptr;
  HRESULT hr = CheckReadable(nParam);
  if (FAILED(hr)) return hr;
  VARIANTARG* arg = _Arg(nParam);
  if (V_VT(arg) == (VT_I4 | VT_BYREF)) {
    *pplValue = V_I4REF(arg);
    return S_OK;
  }
  if ((V_VT(arg) & (VT_BYREF | VT_ARRAY)) != 0) {
    // Any other reference, a variant's included, or an array is not a long's:
    // the platform's conversion to a long's reference says what is wrong.
    VARIANT unused;
    VariantInit(&unused);
    hr = VariantChangeType(&unused, arg, 0, VT_I4 | VT_BYREF);
    VariantClear(&unused);
    return _ArgError(nParam, FAILED(hr) ? hr : DISP_E_TYPEMISMATCH);
  }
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
