// Arguments of a late-bound call, taken from its DISPPARAMS as the type
// library's invoker takes them: positional only, last parameter first.
#pragma once

#include <windows.h>
#include <oaidl.h>

class DispArgs {
 public:
  DispArgs(DISPPARAMS* pDispParams, UINT* puArgErr) : m_pParams(pDispParams), m_puArgErr(puArgErr) {}

  // DISP_E_NONAMEDARGS or DISP_E_BADPARAMCOUNT unless exactly cArgs plain arguments came.
  HRESULT CheckCount(UINT cArgs) const;
  // An [in] long: any argument that converts to one.
  HRESULT GetLong(UINT nParam, LONG* plValue) const;
  // An [out] long*: a long or a variant passed by reference.
  HRESULT GetLongOut(UINT nParam, LONG** pplValue, VARIANT** ppvarValue) const;
  // An [in, out] record*: a record passed by reference, of the given name and size.
  HRESULT GetRecordRef(UINT nParam, const wchar_t* pszName, ULONG cbSize, void** ppvRecord) const;

 private:
  VARIANTARG* _Arg(UINT nParam) const { return &m_pParams->rgvarg[m_pParams->cArgs - 1 - nParam]; }
  HRESULT _Mismatch(UINT nParam) const;

  DISPPARAMS* m_pParams;
  UINT* m_puArgErr;
};

// The result of a late-bound call as the type library's invoker gives it: a
// failing method is reported as DISP_E_EXCEPTION with its HRESULT.
HRESULT DispMethodResult(HRESULT hrMethod, VARIANT* pVarResult, EXCEPINFO* pExcepInfo);
