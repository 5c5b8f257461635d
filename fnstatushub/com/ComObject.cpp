/*
 * Implements the class factory declared in ComObject.h. Its reference count starts at 1, which is
 * the module's own reference. The module is locked when a second reference appears and unlocked
 * when the count drops back to one. CreateInstance checks aggregation and then hands the request
 * to the object's creator function.
 */
#include "com/ComObject.h"

STDMETHODIMP ComClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// A count of 2 means one holder besides the module, so only the 1 to 2 step locks.
STDMETHODIMP_(ULONG) ComClassFactory::AddRef() {
  LONG n = InterlockedIncrement(&m_nRef);
  if (n == 2) g_pComModule->Lock();
  return static_cast<ULONG>(n);
}

STDMETHODIMP_(ULONG) ComClassFactory::Release() {
  LONG n = InterlockedDecrement(&m_nRef);
  if (n == 0) {
    delete this;
  } else if (n == 1) {
    // The last reference other than the module's is gone, matching the lock taken at 2.
    g_pComModule->Unlock();
  }
  return static_cast<ULONG>(n);
}

STDMETHODIMP ComClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // An aggregating outer object may ask only for the inner object's own unknown.
  if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  return m_pfnCreateInstance(pUnkOuter, riid, ppv);
}

STDMETHODIMP ComClassFactory::LockServer(BOOL fLock) {
  if (fLock) {
    g_pComModule->Lock();
  } else {
    g_pComModule->Unlock();
  }
  return S_OK;
}
