#include "FunStatus.h"

#include <oleauto.h>

#include <cwchar>
#include <new>

#include "DbgLog.h"
#include "FxItems.h"
#include "UniqueHandle.h"

CFunItem* CreateFunItem(int nIndex) {
  switch (nIndex) {
    case 0: return new (std::nothrow) CFxTouchpad;
    case 1: return new (std::nothrow) CFxPowerPlan;
    case 2: return new (std::nothrow) CFxKBB;
    case 3: return new (std::nothrow) CFxWireless;
    case 4: return new (std::nothrow) CFxNumOverlay;
    case 5: return new (std::nothrow) CFxCursorOverlay;
    default: return nullptr;
  }
}

CFunStatus::CFunStatus() : m_typeInfo(LIBID_FnStatusHubLib, IID_IFunStatus, 1, 0) {}

void* CFunStatus::GetInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IFunStatus) || IsEqualIID(riid, IID_IDispatch)) return static_cast<IFunStatus*>(this);
  return nullptr;
}

HRESULT CFunStatus::FinalConstruct() {
  constexpr int kMaxItems = 10;
  for (int i = 0; i < kMaxItems; ++i) {
    CFunItem* pItem = CreateFunItem(i);
    if (pItem == nullptr) break;
    HRESULT hr = E_FAIL;
    try {
      hr = pItem->Init();
      if (SUCCEEDED(hr)) {
        FxStatus status = {};
        hr = pItem->GetCurrentStatus(&status);
      }
      if (SUCCEEDED(hr)) m_vecFunItems.push_back(pItem);
    } catch (...) {
      // A plug-in that throws has failed its probe or its first read; a
      // list that cannot grow keeps the item out as well.
      hr = RPC_E_SERVERFAULT;
    }
    if (FAILED(hr)) {
      // Not offered: its plug-in goes at once.
      pItem->Uninitialize();
      delete pItem;
    }
  }
  return S_OK;
}

void CFunStatus::FinalRelease() {
  for (CFunItem*& pItem : m_vecFunItems) {
    pItem->Uninitialize();
    delete pItem;
    pItem = nullptr;
  }
  m_typeInfo.Clear();
}

STDMETHODIMP CFunStatus::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

STDMETHODIMP CFunStatus::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  return m_typeInfo.GetTypeInfo(iTInfo, lcid, ppTInfo);
}

STDMETHODIMP CFunStatus::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) {
  return m_typeInfo.GetIDsOfNames(rgszNames, cNames, lcid, rgDispId);
}

namespace {

constexpr DISPID kGetFunNum = 1;
constexpr DISPID kGetFunctions = 2;
constexpr DISPID kGetFxStatus = 3;
constexpr DISPID kGetCurrentPowerPlanName = 4;
constexpr DISPID kSetFunToastShowReg = 5;

// The parameters of the methods that the platform's dispatch answers; none
// of another member.
UINT PlatformParams(DISPID dispIdMember) {
  switch (dispIdMember) {
    case kGetFunNum:
    case kGetCurrentPowerPlanName:
      return 1;
    case kSetFunToastShowReg:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

STDMETHODIMP CFunStatus::Invoke(DISPID dispIdMember, REFIID, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  try {
    DispArgs args(pDispParams, puArgErr);
    DispArgs::PlatformCall call;
    call.pParams = pDispParams;
    if (wFlags & DISPATCH_METHOD) {
      // Records are passed by the server itself: the type library's invoker
      // cannot pass them on every platform. Its taking counts first and reads
      // the arguments in order, each only when those before it were taken.
      if (dispIdMember == kGetFunctions || dispIdMember == kGetFxStatus) {
        LateArgs taken;
        HRESULT hr = _TakeArgs(dispIdMember, args, &taken);
        if (FAILED(hr)) return hr;
        auto* pRecord = static_cast<FxStatus*>(taken.pvRecord);
        // A late-bound caller passes one record, as the type library
        // describes the parameter: no more than one is written there.
        HRESULT hrMethod = dispIdMember == kGetFunctions
                               ? GetFunctions(pRecord, taken.lFirst > 1 ? 1 : taken.lFirst)
                               : GetFxStatus(pRecord, taken.lFirst, taken.lSecond, taken.plOut);
        return DispMethodResult(hrMethod, pVarResult, pExcepInfo);
      }
      // The type library's invoker would read through a null pointer for
      // some calls: the screen answers those. A member that the library does
      // not have, it refuses without reading an argument.
      if (const UINT cParams = PlatformParams(dispIdMember); cParams != 0) {
        HRESULT hr = args.ScreenForPlatform(cParams, &call);
        if (hr != S_OK) return hr;
      }
    }
    return m_typeInfo.Invoke(static_cast<IFunStatus*>(this), dispIdMember, lcid, wFlags, call.pParams, pVarResult,
                             pExcepInfo, puArgErr);
  } catch (...) {
    // Thrown by the caller's own objects in its arguments; the methods
    // answer for their plug-ins themselves.
    return RPC_E_SERVERFAULT;
  }
}

HRESULT CFunStatus::_TakeArgs(DISPID dispIdMember, const DispArgs& args, LateArgs* pArgs) {
  HRESULT hr = S_OK;
  switch (dispIdMember) {
    case kGetFunctions:
      hr = args.CheckCount(2);
      if (SUCCEEDED(hr)) hr = args.GetRecordRef(0, L"FxStatus", sizeof(FxStatus), &pArgs->pvRecord);
      if (SUCCEEDED(hr)) hr = args.GetLong(1, &pArgs->lFirst);
      return hr;
    case kGetFxStatus:
      hr = args.CheckCount(4);
      if (SUCCEEDED(hr)) hr = args.GetRecordRef(0, L"FxStatus", sizeof(FxStatus), &pArgs->pvRecord);
      if (SUCCEEDED(hr)) hr = args.GetLong(1, &pArgs->lFirst);
      if (SUCCEEDED(hr)) hr = args.GetLong(2, &pArgs->lSecond);
      if (SUCCEEDED(hr)) hr = args.GetLongOut(3, &pArgs->plOut, &pArgs->lScratch);
      return hr;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

STDMETHODIMP CFunStatus::GetFunNum(LONG* plFunNum) {
  LOG_SCOPE();
  if (plFunNum == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  *plFunNum = _Count();
  return S_OK;
}

STDMETHODIMP CFunStatus::GetFunctions(FxStatus* pItem, LONG lNum) {
  LOG_SCOPE();
  if (pItem == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  for (LONG i = 0; i < _Count() && i < lNum; ++i) {
    // A record whose read fails stays as the caller passed it.
    FxStatus status = {};
    HRESULT hr = E_FAIL;
    try {
      hr = m_vecFunItems[static_cast<size_t>(i)]->GetCurrentStatus(&status);
    } catch (...) {
      // The plug-in threw: the call fails as one to a server that faults.
      LOG_ERROR_CODE(RPC_E_SERVERFAULT);
      return RPC_E_SERVERFAULT;
    }
    if (SUCCEEDED(hr)) pItem[i] = status;
  }
  return S_OK;
}

STDMETHODIMP CFunStatus::GetFxStatus(FxStatus* lFxStatus, LONG lLenth, LONG lIndex, LONG* lResult) {
  LOG_SCOPE();
  if (lResult == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  HRESULT hr = S_OK;
  constexpr LONG kFxStatusWords = sizeof(FxStatus) / sizeof(LONG);
  if (lFxStatus == nullptr) {
    hr = E_POINTER;
  } else if (lLenth != kFxStatusWords) {
    hr = E_FAIL;
  } else if (lIndex < 0 || lIndex >= _Count()) {
    hr = E_FAIL;
  } else {
    FxStatus status = {};
    try {
      hr = m_vecFunItems[static_cast<size_t>(lIndex)]->GetCurrentStatus(&status);
    } catch (...) {
      // The plug-in threw: the call fails as one to a server that faults.
      hr = RPC_E_SERVERFAULT;
    }
    if (SUCCEEDED(hr)) *lFxStatus = status;
  }
  if (FAILED(hr)) LOG_ERROR_CODE(hr);
  *lResult = hr;
  return hr;
}

STDMETHODIMP CFunStatus::GetCurrentPowerPlanName(BSTR* pbstrCurrentPowerPlanName) {
  LOG_SCOPE();
  if (pbstrCurrentPowerPlanName == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  wchar_t szName[kPowerPlanNameChars + 1];
  {
    SrwSharedLock hold(&g_PowerPlanNameLock);
    wmemcpy(szName, g_szCurrentPowerPlanName, kPowerPlanNameChars + 1);
  }
  LOG_INF(L"GetCurrentPowerPlanName:%s", szName);
  size_t cch = wcsnlen(szName, kPowerPlanNameChars);
  *pbstrCurrentPowerPlanName = SysAllocStringLen(szName, static_cast<UINT>(cch));
  if (*pbstrCurrentPowerPlanName == nullptr) {
    LOG_ERROR_CODE(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

STDMETHODIMP CFunStatus::SetFunToastShowReg(LONG lIndex, LONG lShowToast) {
  LOG_SCOPE();
  if (lIndex < 0 || lIndex >= _Count()) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  LOG_RETURN_IF_FAILED(m_vecFunItems[static_cast<size_t>(lIndex)]->SetShowToastReg(lShowToast));
  return S_OK;
}
