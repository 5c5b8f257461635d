/*
 * Loads one interface's type information from its registered type library on the first call of
 * GetTypeInfo, GetIDsOfNames or Invoke. It caches that information and forwards each call to it.
 * Clear drops the cache, so the next call loads it again.
 */
#include "com/TypeInfoHolder.h"

HRESULT TypeInfoHolder::_EnsureTypeInfo(LCID lcid) {
  // Only a successful load is cached; after a failure every later call tries again.
  if (m_pTypeInfo) return S_OK;
  ComPtr<ITypeLib> pTypeLib;
  HRESULT hr = LoadRegTypeLib(m_libid, m_wMajor, m_wMinor, lcid, pTypeLib.put());
  if (FAILED(hr)) return hr;
  return pTypeLib->GetTypeInfoOfGuid(m_iid, m_pTypeInfo.put());
}

HRESULT TypeInfoHolder::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  // There is exactly one type information, at index 0.
  if (iTInfo != 0) return DISP_E_BADINDEX;
  HRESULT hr = _EnsureTypeInfo(lcid);
  if (FAILED(hr)) return hr;
  *ppTInfo = ComPtr<ITypeInfo>(m_pTypeInfo).release();  // the caller's reference
  return S_OK;
}

HRESULT TypeInfoHolder::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) {
  // The type information reads the first name, and writes the identifiers
  // of as many as are asked for, through whatever it is given.
  if (rgszNames == nullptr || (cNames != 0 && rgDispId == nullptr)) return E_INVALIDARG;
  HRESULT hr = _EnsureTypeInfo(lcid);
  if (FAILED(hr)) return hr;
  return m_pTypeInfo->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

HRESULT TypeInfoHolder::Invoke(void* pInstance, DISPID dispIdMember, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                               VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  HRESULT hr = _EnsureTypeInfo(lcid);
  if (FAILED(hr)) return hr;
  // The locale is used only for loading; ITypeInfo::Invoke takes none.
  return m_pTypeInfo->Invoke(pInstance, dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
}

void TypeInfoHolder::Clear() { m_pTypeInfo.reset(); }
