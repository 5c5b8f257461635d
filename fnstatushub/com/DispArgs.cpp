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

}  // namespace

// Of a variant reference to a variant that holds a reference to nowhere, the
// platform's conversion copies through the reference an array of anything, a
// value that a variant holds, or a record without its type information. It
// refuses the other types (none, null, a variant, one it does not know)
// before it reads the reference.
bool DispArgs::ReadsThroughNull(const VARIANTARG* arg) {
  if (V_VT(arg) != (VT_VARIANT | VT_BYREF) || V_VARIANTREF(arg) == nullptr) return false;
  const VARIANT* inner = V_VARIANTREF(arg);
  const VARTYPE vt = V_VT(inner);
  if ((vt & VT_BYREF) == 0 || V_BYREF(inner) != nullptr || (vt & (VT_VECTOR | VT_RESERVED)) != 0) return false;
  if ((vt & VT_ARRAY) != 0) return true;
  const VARTYPE base = vt & VT_TYPEMASK;
  if (base == VT_RECORD) return inner->pRecInfo == nullptr;
  return base > VT_NULL && base != VT_VARIANT && IsVariantType(base);
}

bool DispArgs::_PlatformSource(UINT i, UINT cParams, UINT* pPositional, UINT* pIndex) const {
  for (UINT j = 0; j < m_pParams->cNamedArgs; ++j) {
    const DISPID id = m_pParams->rgdispidNamedArgs[j];
    if (id == static_cast<DISPID>(i) || (i + 1 == cParams && id == DISPID_PROPERTYPUT)) {
      *pIndex = j;
      return true;
    }
  }
  if (*pPositional + m_pParams->cNamedArgs >= m_pParams->cArgs) return false;
  *pIndex = m_pParams->cArgs - 1 - (*pPositional)++;
  return true;
}

HRESULT DispArgs::ScreenForPlatform(UINT cParams, PlatformCall* pCall) const {
  pCall->pParams = m_pParams;
  // Refused by the platform before it reads anything.
  if (m_pParams == nullptr || m_pParams->cNamedArgs > m_pParams->cArgs) return S_OK;
  if ((m_pParams->cArgs != 0 && m_pParams->rgvarg == nullptr) ||
      (m_pParams->cNamedArgs != 0 && m_pParams->rgdispidNamedArgs == nullptr)) {
    return CheckCount(cParams);
  }
  // The platform would not read the extra ones, and neither do we: Windows
  // answers such a count so.
  if (m_pParams->cArgs > cParams || cParams > kMaxPlatformParams) return DISP_E_BADPARAMCOUNT;
  UINT positional = 0;
  for (UINT i = 0; i < cParams; ++i) {
    UINT index = 0;
    // With no argument for it the platform refuses the call, reading no more.
    if (!_PlatformSource(i, cParams, &positional, &index)) break;
    const VARIANTARG* arg = &m_pParams->rgvarg[index];
    if (ReadsThroughNull(arg)) {
      HRESULT hr = CheckCount(cParams);
      return FAILED(hr) ? hr : _ErrorAt(index, DISP_E_TYPEMISMATCH);
    }
    if (i + 1 == cParams) break;
    // The platform reads the next argument only once this one has become a
    // long. It is converted here, once: a value is handed on as the long, so
    // that a caller's object behind it is not asked twice; a refusal is the
    // platform's conversion's own.
    LONG lValue = 0;
    HRESULT hr = _LongAt(index, &lValue);
    if (FAILED(hr)) return hr;
    if (pCall->pParams != &pCall->copy) {
      pCall->copy = *m_pParams;
      for (UINT k = 0; k < m_pParams->cArgs; ++k) pCall->args[k] = m_pParams->rgvarg[k];
      pCall->copy.rgvarg = pCall->args;
      pCall->pParams = &pCall->copy;
    }
    VariantInit(&pCall->args[index]);
    V_VT(&pCall->args[index]) = VT_I4;
    V_I4(&pCall->args[index]) = lValue;
  }
  return S_OK;
}

HRESULT DispArgs::CheckCount(UINT cArgs) const {
  if (m_pParams == nullptr || m_pParams->cNamedArgs > m_pParams->cArgs) return E_INVALIDARG;
  if (m_pParams->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (m_pParams->cArgs != cArgs || (cArgs != 0 && m_pParams->rgvarg == nullptr)) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

HRESULT DispArgs::_ErrorAt(UINT index, HRESULT hr) const {
  if (m_puArgErr != nullptr) *m_puArgErr = index;
  return hr;
}

HRESULT DispArgs::CheckReadable(UINT nParam) const {
  return ReadsThroughNull(_Arg(nParam)) ? _Mismatch(nParam) : S_OK;
}

HRESULT DispArgs::_LongAt(UINT index, LONG* plValue) const {
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = VariantChangeType(&value, &m_pParams->rgvarg[index], 0, VT_I4);
  if (FAILED(hr)) return _ErrorAt(index, hr);
  *plValue = V_I4(&value);
  return S_OK;
}

HRESULT DispArgs::GetLong(UINT nParam, LONG* plValue) const {
  HRESULT hr = CheckReadable(nParam);
  if (FAILED(hr)) return hr;
  return _LongAt(m_pParams->cArgs - 1 - nParam, plValue);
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
