#include "FxItems.h"

#include "DbgLog.h"
#include "RegConfig.h"

namespace {

const wchar_t kToken[] = L"KBB";
const wchar_t kDllName[] = L"LightKey.dll";
constexpr LONG kFuncId = 1021;

const FxState kStates[] = {
    {0, L"KBB_TIMER", 1027, 1026},
    {1, L"KBB_ON", 1023, 1022},
    {2, L"KBB_OFF", 1025, 1024},
};

}  // namespace

HRESULT CFxKBB::Init() {
  LOG_SCOPE();
  int32_t bFound = 0;
  HRESULT hr = CRegConfig::CheckFuncInRegList(kToken, &bFound);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
  } else if (bFound != 1) {
    hr = E_FAIL;
    LOG_ERROR_CODE(hr);
  } else {
    hr = LoadLib(kDllName);
    if (FAILED(hr)) {
      LOG_ERROR_CODE(hr);
    } else {
      m_bSupported = 1;
      hr = S_OK;
    }
  }
  LOG_INF(L"KBB %s", m_bSupported ? L"Supported" : L"Not Supported");
  return hr;
}

HRESULT CFxKBB::GetCurrentStatus(FxStatus* pStatus) {
  LOG_SCOPE();
  uint32_t dwItem = 0;
  uint32_t dwSecond = 0;
  ToastSetting toast = {};
  if (m_bSupported != 1) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  pStatus->funcId = kFuncId;
  HRESULT hr = GettCurrentItem(&dwItem, &dwSecond);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  if (FAILED(_getCurrentStatusRes(dwItem, &pStatus->res1, &pStatus->res2))) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  hr = CRegConfig::GetToastSetting(&toast);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  pStatus->showToast = static_cast<LONG>(toast.ToastKBB);
  return S_OK;
}

HRESULT CFxKBB::SetShowToastReg(int32_t lShowToast) {
  LOG_SCOPE();
  ToastSetting toast = {};
  HRESULT hr = CRegConfig::GetToastSetting(&toast);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  toast.ToastKBB = static_cast<uint32_t>(lShowToast);
  hr = CRegConfig::SetToastSetting(toast);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  return S_OK;
}

HRESULT CFxKBB::_getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2) {
  LOG_SCOPE();
  // The backlight plug-in reports its state in the low word.
  const FxState* state = FindFxState(kStates, dwItem & 0xFFFFu);
  if (state == nullptr) return E_FAIL;
  LOG_INF(L"%s", state->pszName);
  *pRes1 = state->res1;
  *pRes2 = state->res2;
  return S_OK;
}
