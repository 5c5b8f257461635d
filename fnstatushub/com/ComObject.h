// Objects and class factories of an in-process COM server.
//
//   class CThing : public ComObjectRoot, public IThing {
//    public:
//     COM_DELEGATING_IUNKNOWN()
//     void* GetInterface(REFIID riid);   // IThing and its bases; IUnknown is answered here
//     HRESULT FinalConstruct();          // after allocation, before the creator's request
//     void FinalRelease();               // on the last release, before the object goes
//   };
//   ComObject<CThing>::CreateInstance(pUnkOuter, riid, ppv);
#pragma once

#include <windows.h>
#include <objbase.h>

#include <new>

#include "com/ComModule.h"

// The controlling unknown of an object: its own, or its outer object's when aggregated.
class ComObjectRoot {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  IUnknown* OuterUnknown() const { return m_pOuterUnknown; }
  void SetOuterUnknown(IUnknown* pUnknown) { m_pOuterUnknown = pUnknown; }

 private:
  IUnknown* m_pOuterUnknown = nullptr;
};

// The IUnknown of an object's interfaces, delegated to its controlling unknown.
#define COM_DELEGATING_IUNKNOWN()                                          \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {          \
    return OuterUnknown()->QueryInterface(riid, ppv);                      \
  }                                                                        \
  STDMETHODIMP_(ULONG) AddRef() override { return OuterUnknown()->AddRef(); } \
  STDMETHODIMP_(ULONG) Release() override { return OuterUnknown()->Release(); }

// An object with its own, non-delegating IUnknown. Plain or aggregated, the
// object's interfaces reach this unknown through its controlling unknown.
// Apartment-threaded objects: the reference count is a plain counter.
template <class T>
class ComObject final : public IUnknown {
 public:
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    ComObject* p = new (std::nothrow) ComObject(pUnkOuter);
    if (p == nullptr) return E_OUTOFMEMORY;
    p->m_nRef = 1;  // alive while it constructs, whatever it does with itself
    HRESULT hr = p->m_object.FinalConstruct();
    p->m_nRef = 0;
    if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete p;
    return hr;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(this) : m_object.GetInterface(riid);
    if (*ppv == nullptr) return E_NOINTERFACE;
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_nRef; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --m_nRef;
    if (n == 0) delete this;
    return n;
  }

 private:
  explicit ComObject(IUnknown* pUnkOuter) {
    m_object.SetOuterUnknown(pUnkOuter != nullptr ? pUnkOuter : static_cast<IUnknown*>(this));
    g_pComModule->Lock();
  }
  ~ComObject() {
    m_nRef = 1u << 30;  // whatever FinalRelease does with itself, it is not freed twice
    m_object.FinalRelease();
    g_pComModule->Unlock();
  }

  ULONG m_nRef = 0;
  T m_object;
};

// A class factory kept by its module: one reference is the module's own, and
// the module is locked while anybody else holds one.
class ComClassFactory final : public IClassFactory {
 public:
  typedef HRESULT (*CreateInstanceFn)(IUnknown* pUnkOuter, REFIID riid, void** ppv);
  explicit ComClassFactory(CreateInstanceFn pfnCreateInstance) : m_pfnCreateInstance(pfnCreateInstance) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL fLock) override;

 private:
  ~ComClassFactory() = default;
  volatile LONG m_nRef = 1;
  CreateInstanceFn m_pfnCreateInstance;
};
