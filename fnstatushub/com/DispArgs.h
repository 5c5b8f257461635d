// Arguments of a late-bound call, taken from its DISPPARAMS as the type
// library's invoker takes them: positional only, last parameter first.
#pragma once

#include <windows.h>
#include <oaidl.h>

class DispArgs {
 public:
  DispArgs(DISPPARAMS* pDispParams, UINT* puArgErr) : m_pParams(pDispParams), m_puArgErr(puArgErr) {}

  // Whether the call holds a form that the platform's conversion reads
  // through a null pointer: arguments without their array, named arguments
  // without their identifiers, or a variant reference to a variant that holds
  // a reference to nowhere of a type that the conversion copies. Such a call
  // is for our own taking of its arguments to answer, which refuses it.
  bool HoldsNullRead() const;

  // E_INVALIDARG without DISPPARAMS or with more named arguments than
  // arguments, DISP_E_NONAMEDARGS for named ones, DISP_E_BADPARAMCOUNT unless
  // exactly cArgs plain arguments came.
  HRESULT CheckCount(UINT cArgs) const;
  // A type mismatch for an argument that HoldsNullRead names, as every getter refuses it.
  HRESULT CheckReadable(UINT nParam) const;
  // An [in] long: any argument that the platform's conversion turns into
  // one; else the conversion's answer.
  HRESULT GetLong(UINT nParam, LONG* plValue) const;
  // An [out] long*: a long passed by reference, whose pointer the method gets
  // as it stands, null included; or a plain value (a number, string, empty or
  // null), for which the method writes into `plScratch`, so that the caller
  // sees nothing of it. Any other reference or array is refused with the
  // answer of the platform's conversion of it to a long's reference.
  HRESULT GetLongOut(UINT nParam, LONG** pplValue, LONG* plScratch) const;
  // An [in, out] record*: a record passed by reference, of the given name and size.
  HRESULT GetRecordRef(UINT nParam, const wchar_t* pszName, ULONG cbSize, void** ppvRecord) const;

 private:
  VARIANTARG* _Arg(UINT nParam) const { return &m_pParams->rgvarg[m_pParams->cArgs - 1 - nParam]; }
  HRESULT _Mismatch(UINT nParam) const { return _ArgError(nParam, DISP_E_TYPEMISMATCH); }
  HRESULT _ArgError(UINT nParam, HRESULT hr) const;

  DISPPARAMS* m_pParams;
  UINT* m_puArgErr;
};

// The result of a late-bound call as the type library's invoker gives it: a
// failing method is reported as DISP_E_EXCEPTION with its HRESULT.
HRESULT DispMethodResult(HRESULT hrMethod, VARIANT* pVarResult, EXCEPINFO* pExcepInfo);
