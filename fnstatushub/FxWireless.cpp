/*
 * Wireless item, factory index 3; its methods forward kFx to shared base helpers, and its table
 * keys off as 0 and on as 1, the reverse of the touchpad's.
 */
#include "FxItems.h"

#include "DbgLog.h"

namespace {

const FxState kStates[] = {
    {0, L"WIRELESS_STATE_OFF", 1010, 1009},
    {1, L"WIRELESS_STATE_ON", 1008, 1007},
};

const FxItemTable kFx = {
    .pszToken = L"Wireless",
    .pszDllName = L"RadioKey.dll",
    .pszFeatureName = L"Wireless",
    .funcId = 1006,
    .states = kStates,
    .pToast = &ToastSetting::ToastWireless,
    // Its plug-in is used on all-in-one desktops only.
    .bAllInOneOnly = true,
};

}  // namespace

HRESULT CFxWireless::Init() {
  LOG_ORIGIN(self);
  return _InitFx(kFx, LOG_CALLER(self));
}

HRESULT CFxWireless::GetCurrentStatus(FxStatus* pStatus) {
  LOG_ORIGIN(self);
  return _GetFxStatus(kFx, LOG_CALLER(self), pStatus, &CFxWireless::_getCurrentStatusRes);
}

HRESULT CFxWireless::SetShowToastReg(int32_t lShowToast) {
  LOG_ORIGIN(self);
  // Reached through SetFunToastShowReg by position in the kept list, which differs from index 3
  // when earlier items were dropped.
  return _SetFxToast(kFx, LOG_CALLER(self), lShowToast);
}

HRESULT CFxWireless::_getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2) {
  LOG_ORIGIN(self);
  return _FindFxState(kFx, LOG_CALLER(self), dwItem, pRes1, pRes2);
}
