// The FunStatus class: which function-key features the machine has, their
// states and toast switches, for the toast settings program.
#pragma once

#include <windows.h>

#include <vector>

#include "FnStatusHub_h.h"
#include "FunItem.h"
#include "com/ComObject.h"
#include "com/DispArgs.h"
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
  // The arguments of a late-bound call, as our own dispatch takes them.
  struct LateArgs {
    void* pvRecord = nullptr;
    LONG lFirst = 0;   // the first [in] long
    LONG lSecond = 0;  // the second
    LONG* plOut = nullptr;
    LONG lScratch = 0;
  };
  // Takes the arguments of a call of one of the two methods that pass records.
  static HRESULT _TakeArgs(DISPID dispIdMember, const DispArgs& args, LateArgs* pArgs);

  LONG _Count() const { return static_cast<LONG>(m_vecFunItems.size()); }

  std::vector<CFunItem*> m_vecFunItems;
  TypeInfoHolder m_typeInfo;
};
