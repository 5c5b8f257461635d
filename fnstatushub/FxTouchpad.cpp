/*
 * Touchpad item, factory index 0 and so the first probed by CFunStatus::FinalConstruct; its
 * methods forward kFx to shared base helpers.
 */
#include "FxItems.h"

#include "DbgLog.h"

namespace {

const FxState kStates[] = {
    {0, L"FNF9_STATE_PADON", 1003, 1002},
    {1, L"FNF9_STATE_PADOFF", 1005, 1004},
};

const FxItemTable kFx = {
    .pszToken = L"Touchpad",
    .pszDllName = L"PadKey.dll",
    .pszFeatureName = L"Touchpad",
    .funcId = 1001,
    .states = kStates,
    .pToast = &ToastSetting::ToastTouchPad,
};

}  // namespace

HRESULT CFxTouchpad::Init() {
  LOG_ORIGIN(self);
  return _InitFx(kFx, LOG_CALLER(self));
}

HRESULT CFxTouchpad::GetCurrentStatus(FxStatus* pStatus) {
  LOG_ORIGIN(self);
  return _GetFxStatus(kFx, LOG_CALLER(self), pStatus, &CFxTouchpad::_getCurrentStatusRes);
}

HRESULT CFxTouchpad::SetShowToastReg(int32_t lShowToast) {
  LOG_ORIGIN(self);
  // lShowToast is passed on unchanged, with kFx naming the ToastTouchPad field of ToastSetting as
  // this item's switch.
  return _SetFxToast(kFx, LOG_CALLER(self), lShowToast);
}

HRESULT CFxTouchpad::_getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2) {
  LOG_ORIGIN(self);
  return _FindFxState(kFx, LOG_CALLER(self), dwItem, pRes1, pRes2);
}
