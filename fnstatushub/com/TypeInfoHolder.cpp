#include "com/TypeInfoHolder.h"

HRESULT TypeInfoHolder::_EnsureTypeInfo(LCID lcid) {
  if (m_pTypeInfo != nullptr) return S_OK;
  ITypeLib* pTypeLib = nullptr;
  HRESULT hr = LoadRegTypeLib(m_libid, m_wMajor, m_wMinor, lcid, &pTypeLib);
  if (FAILED(hr)) return hr;
  hr = pTypeLib->GetTypeInfoOfGuid(m_iid, &m_pTypeInfo);
  pTypeLib->Release();
  return hr;
}

HRESULT TypeInfoHolder::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0) return DISP_E_BADINDEX;
  HRESULT hr = _EnsureTypeInfo(lcid);
  if (FAILED(hr)) return hr;
  m_pTypeInfo->AddRef();
  *ppTInfo = m_pTypeInfo;
  return S_OK;
}

HRESULT TypeInfoHolder::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) {
  HRESULT hr = _EnsureTypeInfo(lcid);
  if (FAILED(hr)) return hr;
  return m_pTypeInfo->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

HRESULT TypeInfoHolder::Invoke(void* pInstance, DISPID dispIdMember, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                               VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  HRESULT hr = _EnsureTypeInfo(lcid);
  if (FAILED(hr)) return hr;
  return m_pTypeInfo->Invoke(pInstance, dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
}

void TypeInfoHolder::Clear() {
  if (m_pTypeInfo != nullptr) {
    m_pTypeInfo->Release();
    m_pTypeInfo = nullptr;
  }
}
