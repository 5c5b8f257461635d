// The hub's registry settings: the feature list, the all-in-one test and the toast switches.
#pragma once

#include <windows.h>

#include <cstdint>

#include "Common/RegConfig.h"

// The seven toast switches of the Config key, in the order they are read and written.
struct ToastSetting {
  uint32_t ToastNotifyAll;
  uint32_t ToastTouchPad;
  uint32_t ToastPowerPlan;
  uint32_t ToastWireless;
  uint32_t ToastKBB;
  uint32_t ToastNumOverlay;
  uint32_t ToastCursorOverlay;
};

class CRegConfig {
 public:
  // Sets the flag to 1 when the battery device key cannot be opened for reading.
  static HRESULT _IsAIOMachine(int32_t* pbAIOMachine);
  // Fills the fields whose values can be read; the others keep what the caller set.
  static HRESULT GetToastSetting(ToastSetting* pSetting);
  // Writes all seven switches; the first refused write is the result.
  static HRESULT SetToastSetting(ToastSetting setting);
  // Sets the flag to 1 when pszFunc occurs in FuncList (case-sensitive substring).
  static HRESULT CheckFuncInRegList(const wchar_t* pszFunc, int32_t* pbFound);

  // The write step of SetToastSetting on a key already open.
  static HRESULT _WriteToastSetting(RegConfigAccess& key, const ToastSetting& setting);
};
