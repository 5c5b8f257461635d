// IDispatch of a dual interface, served from its registered type library.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "UniqueHandle.h"

class TypeInfoHolder {
 public:
  TypeInfoHolder(const GUID& libid, const IID& iid, WORD wMajor, WORD wMinor)
      : m_libid(libid), m_iid(iid), m_wMajor(wMajor), m_wMinor(wMinor) {}
  ~TypeInfoHolder() { Clear(); }
  TypeInfoHolder(const TypeInfoHolder&) = delete;
  TypeInfoHolder& operator=(const TypeInfoHolder&) = delete;

  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
  HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId);
  // Calls the member through pInstance's table of functions.
  HRESULT Invoke(void* pInstance, DISPID dispIdMember, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);
  void Clear();

 private:
  // The type information is loaded on first use, with the first caller's locale.
  HRESULT _EnsureTypeInfo(LCID lcid);

  GUID m_libid;
  IID m_iid;
  WORD m_wMajor;
  WORD m_wMinor;
  ComPtr<ITypeInfo> m_pTypeInfo;
};
