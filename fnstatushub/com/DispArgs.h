// Arguments of a late-bound call, taken from its DISPPARAMS as the type
// library's invoker takes them: positional only, last parameter first.
#pragma once

#include <windows.h>
#include <oaidl.h>

class DispArgs {
 public:
  DispArgs(DISPPARAMS* pDispParams, UINT* puArgErr) : m_pParams(pDispParams), m_puArgErr(puArgErr) {}

  // The most parameters of a method that the platform's dispatch answers.
  static constexpr UINT kMaxPlatformParams = 2;
  // A call as the platform's dispatch is to get it: the caller's DISPPARAMS,
  // or a copy in which the [in] longs already taken hold their values.
  struct PlatformCall {
    DISPPARAMS* pParams = nullptr;
    DISPPARAMS copy = {};
    VARIANTARG args[kMaxPlatformParams] = {};
  };

  // Whether the platform's conversion reads this argument through a null
  // pointer: a variant reference to a variant that holds a reference to
  // nowhere of a type that the conversion copies.
  static bool ReadsThroughNull(const VARIANTARG* arg);

  // Screens a call of a method of cParams parameters that the platform's
  // dispatch answers, every one before the last an [in] long. It takes the
  // arguments as that dispatch takes them, one parameter after the other,
  // and reads none that the dispatch would not: S_OK when the platform may
  // answer the call as `pCall` holds it; otherwise the call's answer. The
  // platform would read through a null pointer for arguments without their
  // array, named arguments without their identifiers, or an argument that
  // ReadsThroughNull; such a call gets the answer of our own taking of it.
  HRESULT ScreenForPlatform(UINT cParams, PlatformCall* pCall) const;

  // E_INVALIDARG without DISPPARAMS or with more named arguments than
  // arguments, DISP_E_NONAMEDARGS for named ones, DISP_E_BADPARAMCOUNT unless
  // exactly cArgs plain arguments came.
  HRESULT CheckCount(UINT cArgs) const;
  // A type mismatch for an argument that ReadsThroughNull, as every getter refuses it.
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
  HRESULT _ArgError(UINT nParam, HRESULT hr) const { return _ErrorAt(m_pParams->cArgs - 1 - nParam, hr); }
  // An error of the argument at this place of rgvarg.
  HRESULT _ErrorAt(UINT index, HRESULT hr) const;
  // The argument at this place as the platform's conversion makes it a long.
  HRESULT _LongAt(UINT index, LONG* plValue) const;
  // Where the platform's dispatch takes parameter i from: the named argument
  // of its identifier, else the next positional one. False when it has none.
  bool _PlatformSource(UINT i, UINT cParams, UINT* pPositional, UINT* pIndex) const;

  DISPPARAMS* m_pParams;
  UINT* m_puArgErr;
};

// The result of a late-bound call as the type library's invoker gives it: a
// failing method is reported as DISP_E_EXCEPTION with its HRESULT.
HRESULT DispMethodResult(HRESULT hrMethod, VARIANT* pVarResult, EXCEPINFO* pExcepInfo);
