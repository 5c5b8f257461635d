/*
 * Numeric-overlay item, factory index 4: Init, the status read and the toast switch each forward
 * kFx to a shared base helper, with the toast switch named by kFx.pToast.
 */
#include "FxItems.h"

#include "DbgLog.h"

namespace {

const FxState kStates[] = {
    {0, L"NUMOVERLAY_ON", 1013, 1012},
    {1, L"NUMOVERLAY_OFF", 1015, 1014},
};

const FxItemTable kFx = {
    .pszToken = L"NumericOverlay",
    .pszDllName = L"NumpadKey.dll",
    .pszFeatureName = L"NumOverlay",
    .funcId = 1011,
    .states = kStates,
    .pToast = &ToastSetting::ToastNumOverlay,
};

}  // namespace

HRESULT CFxNumOverlay::Init() {
  LOG_ORIGIN(self);
  return _InitFx(kFx, LOG_CALLER(self));
}

HRESULT CFxNumOverlay::GetCurrentStatus(FxStatus* pStatus) {
  LOG_ORIGIN(self);
  return _GetFxStatus(kFx, LOG_CALLER(self), pStatus, &CFxNumOverlay::_getCurrentStatusRes);
}

HRESULT CFxNumOverlay::SetShowToastReg(int32_t lShowToast) {
  LOG_ORIGIN(self);
  return _SetFxToast(kFx, LOG_CALLER(self), lShowToast);
}

// The lookup that GetCurrentStatus hands to _GetFxStatus; it passes dwItem with kFx, and so
// kStates, to _FindFxState.
HRESULT CFxNumOverlay::_getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2) {
  LOG_ORIGIN(self);
  return _FindFxState(kFx, LOG_CALLER(self), dwItem, pRes1, pRes2);
}
