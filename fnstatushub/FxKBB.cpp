/*
 * Keyboard-backlight item, factory index 2, built like the other feature items: each method
 * forwards kFx to a shared base helper, and the status read is handed _getCurrentStatusRes to
 * resolve states through kStates.
 */
#include "FxItems.h"

#include "DbgLog.h"

namespace {

// Three states, keyed 0 to 2, where the other non-power-plan items have two.
const FxState kStates[] = {
    {0, L"KBB_TIMER", 1027, 1026},
    {1, L"KBB_ON", 1023, 1022},
    {2, L"KBB_OFF", 1025, 1024},
};

const FxItemTable kFx = {
    .pszToken = L"KBB",
    .pszDllName = L"LightKey.dll",
    .pszFeatureName = L"KBB",
    .funcId = 1021,
    .states = kStates,
    // The backlight plug-in reports its state in the low word.
    .dwItemMask = 0xFFFFu,
    .pToast = &ToastSetting::ToastKBB,
};

}  // namespace

HRESULT CFxKBB::Init() {
  LOG_ORIGIN(self);
  return _InitFx(kFx, LOG_CALLER(self));
}

HRESULT CFxKBB::GetCurrentStatus(FxStatus* pStatus) {
  LOG_ORIGIN(self);
  return _GetFxStatus(kFx, LOG_CALLER(self), pStatus, &CFxKBB::_getCurrentStatusRes);
}

HRESULT CFxKBB::SetShowToastReg(int32_t lShowToast) {
  LOG_ORIGIN(self);
  return _SetFxToast(kFx, LOG_CALLER(self), lShowToast);
}

HRESULT CFxKBB::_getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2) {
  LOG_ORIGIN(self);
  return _FindFxState(kFx, LOG_CALLER(self), dwItem, pRes1, pRes2);
}
