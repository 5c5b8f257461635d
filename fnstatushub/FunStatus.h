// The FunStatus class: which function-key features the machine has, their
// states and toast switches, for the toast settings program.
#pragma once

#include <windows.h>

#include <vector>

#include "FnStatusHub_h.h"
#include "FunItem.h"
#include "com/ComObject.h"
#include "com/TypeInfoHolder.h"

// The feature item of a factory index (0 to 5), or none.
CFunItem* CreateFunItem(int nIndex);

class CFunStatus : public ComObjectRoot, public IFunStatus {
 public:
  CFunStatus();
  CFunStatus(const CFunStatus&) = delete;
  CFunStatus& operator=(const CFunStatus&) = delete;

  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    return ComObject<CFunStatus>::CreateInstance(pUnkOuter, riid, ppv);
  }

  COM_DELEGATING_IUNKNOWN()
  void* GetInterface(REFIID riid);
  // Makes the six items and keeps those that are offered and answer.
  HRESULT FinalConstruct();
  void FinalRelease();

  // IDispatch, from the registered type library.
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // IFunStatus
  STDMETHODIMP GetFunNum(LONG* plFunNum) override;
  STDMETHODIMP GetFunctions(FxStatus* pItem, LONG lNum) override;
  STDMETHODIMP GetFxStatus(FxStatus* lFxStatus, LONG lLenth, LONG lIndex, LONG* lResult) override;
  STDMETHODIMP GetCurrentPowerPlanName(BSTR* pbstrCurrentPowerPlanName) override;
  STDMETHODIMP SetFunToastShowReg(LONG lIndex, LONG lShowToast) override;

 private:
  // Late-bound calls of the two methods that take a record. A late-bound
  // caller passes one record, as the type library describes the parameter,
  // so no more than one is written there.
  HRESULT _InvokeGetFunctions(DISPPARAMS* pDispParams, UINT* puArgErr, HRESULT* phrMethod);
  HRESULT _InvokeGetFxStatus(DISPPARAMS* pDispParams, UINT* puArgErr, HRESULT* phrMethod);

  LONG _Count() const { return static_cast<LONG>(m_vecFunItems.size()); }

  std::vector<CFunItem*> m_vecFunItems;
  TypeInfoHolder m_typeInfo;
};
