#include "FxItems.h"

#include <cwchar>

#include "DbgLog.h"
#include "PluginCall.h"
#include "UniqueHandle.h"

namespace {

const FxState kStates[] = {
    {1, L"POWERPLAN_ECO_BIT", 1030, 1029},
    {2, L"POWERPLAN_BLANCED_BIT", 1032, 1031},
    {4, L"POWERPLAN_SAVER_BIT", 1034, 1033},
    {8, L"POWERPLAN_HIGHPERF_BIT", 1036, 1035},
};

const FxItemTable kFx = {
    .pszToken = L"PowerPlan",
    .pszDllName = L"PlanKey.dll",
    .pszFeatureName = L"PowerPlan",
    .funcId = 1028,
    .states = kStates,
    .pToast = &ToastSetting::ToastPowerPlan,
};

}  // namespace

wchar_t g_szCurrentPowerPlanName[kPowerPlanNameChars + 1];
SRWLOCK g_PowerPlanNameLock = SRWLOCK_INIT;

HRESULT CFxPowerPlan::Init() {
  LOG_ORIGIN(self);
  return _InitFx(kFx, LOG_CALLER(self));
}

HRESULT CFxPowerPlan::GetCurrentStatus(FxStatus* pStatus) {
  LOG_ORIGIN(self);
  return _GetFxStatus(kFx, LOG_CALLER(self), pStatus, &CFxPowerPlan::_getCurrentStatusRes,
                      &CFxPowerPlan::_UpdateCurrentStatusName);
}

HRESULT CFxPowerPlan::SetShowToastReg(int32_t lShowToast) {
  LOG_ORIGIN(self);
  // Not traced: only its error lines are written.
  return _SetFxToast(kFx, LOG_UNTRACED_CALLER(self), lShowToast);
}

HRESULT CFxPowerPlan::_getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2) {
  LOG_ORIGIN(self);
  return _FindFxState(kFx, LOG_CALLER(self), dwItem, pRes1, pRes2);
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
  // The plug-in writes into a zeroed buffer of this call's own, with no lock
  // held: whatever it does, the shared name is taken only for the copy.
  wchar_t szName[kPowerPlanNameChars + 1] = {};
  // The plug-in's result and word tell the hub nothing it uses.
  CallPlugin(pfnGetCustomItemText, dwItem, szName, kPowerPlanNameChars * sizeof(wchar_t), &dwWord);
  szName[kPowerPlanNameChars] = L'\0';
  {
    SrwExclusiveLock hold(&g_PowerPlanNameLock);
    wmemcpy(g_szCurrentPowerPlanName, szName, kPowerPlanNameChars + 1);
  }
  LOG_INF(L"Current Powerplan Name: %s", szName);
  return S_OK;
}
