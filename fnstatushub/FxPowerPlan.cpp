#include "FxItems.h"

#include <cstring>

#include "DbgLog.h"
#include "RegConfig.h"

namespace {

const wchar_t kToken[] = L"PowerPlan";
const wchar_t kDllName[] = L"PlanKey.dll";
constexpr LONG kFuncId = 1028;

const FxState kStates[] = {
    {1, L"POWERPLAN_ECO_BIT", 1030, 1029},
    {2, L"POWERPLAN_BLANCED_BIT", 1032, 1031},
    {4, L"POWERPLAN_SAVER_BIT", 1034, 1033},
    {8, L"POWERPLAN_HIGHPERF_BIT", 1036, 1035},
};

}  // namespace

wchar_t g_szCurrentPowerPlanName[kPowerPlanNameChars + 1];
SRWLOCK g_PowerPlanNameLock = SRWLOCK_INIT;

HRESULT CFxPowerPlan::Init() {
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
  LOG_INF(L"PowerPlan %s", m_bSupported ? L"Supported" : L"Not Supported");
  return hr;
}

HRESULT CFxPowerPlan::GetCurrentStatus(FxStatus* pStatus) {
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
  pStatus->showToast = static_cast<LONG>(toast.ToastPowerPlan);
  hr = _UpdateCurrentStatusName(dwItem);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  return S_OK;
}

HRESULT CFxPowerPlan::SetShowToastReg(int32_t lShowToast) {
  ToastSetting toast = {};
  HRESULT hr = CRegConfig::GetToastSetting(&toast);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  toast.ToastPowerPlan = static_cast<uint32_t>(lShowToast);
  hr = CRegConfig::SetToastSetting(toast);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return hr;
  }
  return S_OK;
}

HRESULT CFxPowerPlan::_getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2) {
  LOG_SCOPE();
  const FxState* state = FindFxState(kStates, dwItem);
  if (state == nullptr) return E_FAIL;
  LOG_INF(L"%s", state->pszName);
  *pRes1 = state->res1;
  *pRes2 = state->res2;
  return S_OK;
}

HRESULT CFxPowerPlan::_UpdateCurrentStatusName(uint32_t dwItem) {
  LOG_SCOPE();
  uint32_t dwWord = 0;
  if (!m_hModule) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  auto pfnGetCustomItemText = _GetPluginProc<PFN_GetCustomItemText>("GetCustomItemText");
  if (pfnGetCustomItemText == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  AcquireSRWLockExclusive(&g_PowerPlanNameLock);
  memset(g_szCurrentPowerPlanName, 0, sizeof g_szCurrentPowerPlanName);
  // The plug-in's result and word tell the hub nothing it uses.
  pfnGetCustomItemText(dwItem, g_szCurrentPowerPlanName, kPowerPlanNameChars * sizeof(wchar_t), &dwWord);
  g_szCurrentPowerPlanName[kPowerPlanNameChars] = L'\0';
  LOG_INF(L"Current Powerplan Name: %s", g_szCurrentPowerPlanName);
  ReleaseSRWLockExclusive(&g_PowerPlanNameLock);
  return S_OK;
}
