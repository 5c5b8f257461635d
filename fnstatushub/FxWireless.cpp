#include "FxItems.h"

#include "DbgLog.h"
#include "RegConfig.h"

namespace {

const wchar_t kToken[] = L"Wireless";
const wchar_t kDllName[] = L"RadioKey.dll";
constexpr LONG kFuncId = 1006;

const FxState kStates[] = {
    {0, L"WIRELESS_STATE_OFF", 1010, 1009},
    {1, L"WIRELESS_STATE_ON", 1008, 1007},
};

}  // namespace

HRESULT CFxWireless::Init() {
  LOG_SCOPE();
  int32_t bFound = 0;
  HRESULT hr = CRegConfig::CheckFuncInRegList(kToken, &bFound);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
  } else if (bFound != 1) {
    hr = E_FAIL;
    LOG_ERROR_CODE(hr);
  } else {
    // The wireless plug-in is used on all-in-one desktops only.
    int32_t bAIOMachine = 0;
    hr = CRegConfig::_IsAIOMachine(&bAIOMachine);
    if (FAILED(hr)) {
      LOG_ERROR_CODE(hr);
    } else if (bAIOMachine == 0) {
      hr = E_FAIL;
    } else {
      hr = LoadLib(kDllName);
      if (FAILED(hr)) {
        LOG_ERROR_CODE(hr);
      } else {
        m_bSupported = 1;
        hr = S_OK;
      }
    }
  }
  LOG_INF(L"Wireless %s", m_bSupported ? L"Supported" : L"Not Supported");
  return hr;
}

HRESULT CFxWireless::GetCurrentStatus(FxStatus* pStatus) {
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
  pStatus->showToast = static_cast<LONG>(toast.ToastWireless);
  return S_OK;
}

HRESULT CFxWireless::SetShowToastReg(int32_t lShowToast) {
  LOG_SCOPE();
  ToastSetting toast = {};
  HRESULT hr = CRegConfig::GetToastSetting(&toast);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  toast.ToastWireless = static_cast<uint32_t>(lShowToast);
  hr = CRegConfig::SetToastSetting(toast);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  return S_OK;
}

HRESULT CFxWireless::_getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2) {
  LOG_SCOPE();
  const FxState* state = FindFxState(kStates, dwItem);
  if (state == nullptr) return E_FAIL;
  LOG_INF(L"%s", state->pszName);
  *pRes1 = state->res1;
  *pRes2 = state->res2;
  return S_OK;
}
