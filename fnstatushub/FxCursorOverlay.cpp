#include "FxItems.h"

#include "DbgLog.h"
#include "RegConfig.h"

namespace {

const wchar_t kToken[] = L"CursorOverlay";
const wchar_t kDllName[] = L"CursorKey.dll";
constexpr LONG kFuncId = 1016;

const FxState kStates[] = {
    {0, L"CURSOROVERLAY_ON", 1018, 1017},
    {1, L"CURSOROVERLAY_OFF", 1020, 1019},
};

}  // namespace

HRESULT CFxCursorOverlay::Init() {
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
  LOG_INF(L"CursorOverlay %s", m_bSupported ? L"Supported" : L"Not Supported");
  return hr;
}

HRESULT CFxCursorOverlay::GetCurrentStatus(FxStatus* pStatus) {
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
  pStatus->showToast = static_cast<LONG>(toast.ToastCursorOverlay);
  return S_OK;
}

HRESULT CFxCursorOverlay::SetShowToastReg(int32_t lShowToast) {
  LOG_SCOPE();
  ToastSetting toast = {};
  HRESULT hr = CRegConfig::GetToastSetting(&toast);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  toast.ToastCursorOverlay = static_cast<uint32_t>(lShowToast);
  hr = CRegConfig::SetToastSetting(toast);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  return S_OK;
}

HRESULT CFxCursorOverlay::_getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2) {
  LOG_SCOPE();
  const FxState* state = FindFxState(kStates, dwItem);
  if (state == nullptr) return E_FAIL;
  LOG_INF(L"%s", state->pszName);
  *pRes1 = state->res1;
  *pRes2 = state->res2;
  return S_OK;
}

int32_t CFxCursorOverlay::Uninitialize() {
  LOG_SCOPE();
  return 1;
}
