/*
 * Cursor-overlay item, factory index 5: every method passes this file's kFx table to a shared base
 * helper, and CFunStatus keeps the item only when Init and a first status read succeed.
 */
#include "FxItems.h"

#include "DbgLog.h"

namespace {

const FxState kStates[] = {
    {0, L"CURSOROVERLAY_ON", 1018, 1017},
    {1, L"CURSOROVERLAY_OFF", 1020, 1019},
};

const FxItemTable kFx = {
    .pszToken = L"CursorOverlay",
    .pszDllName = L"CursorKey.dll",
    .pszFeatureName = L"CursorOverlay",
    .funcId = 1016,
    .states = kStates,
    .pToast = &ToastSetting::ToastCursorOverlay,
};

}  // namespace

HRESULT CFxCursorOverlay::Init() {
  LOG_ORIGIN(self);
  return _InitFx(kFx, LOG_CALLER(self));
}

HRESULT CFxCursorOverlay::GetCurrentStatus(FxStatus* pStatus) {
  LOG_ORIGIN(self);
  return _GetFxStatus(kFx, LOG_CALLER(self), pStatus, &CFxCursorOverlay::_getCurrentStatusRes);
}

HRESULT CFxCursorOverlay::SetShowToastReg(int32_t lShowToast) {
  LOG_ORIGIN(self);
  return _SetFxToast(kFx, LOG_CALLER(self), lShowToast);
}

HRESULT CFxCursorOverlay::_getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2) {
  LOG_ORIGIN(self);
  return _FindFxState(kFx, LOG_CALLER(self), dwItem, pRes1, pRes2);
}

// Same result as the other items' inline versions; CFunStatus calls it before each delete and
// ignores what it returns.
int32_t CFxCursorOverlay::Uninitialize() {
  LOG_SCOPE();
  return 1;
}
