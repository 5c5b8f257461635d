// The six feature items: touchpad, power plan, keyboard backlight, wireless,
// numeric overlay and cursor overlay.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "FunItem.h"

// The name of the current power plan, as the last power-plan status read left
// it. The plug-in is given the first 256 units; the last unit stays 0, so the
// text always ends within the buffer.
constexpr size_t kPowerPlanNameChars = 256;
extern wchar_t g_szCurrentPowerPlanName[kPowerPlanNameChars + 1];
// Guards g_szCurrentPowerPlanName between objects of different apartments.
extern SRWLOCK g_PowerPlanNameLock;

class CFxTouchpad : public CFunItem {
 public:
  HRESULT Init() override;
  HRESULT GetCurrentStatus(FxStatus* pStatus) override;
  HRESULT SetShowToastReg(int32_t lShowToast) override;
  int32_t Uninitialize() override { return 1; }

 private:
  HRESULT _getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2);
};

class CFxPowerPlan : public CFunItem {
 public:
  HRESULT Init() override;
  HRESULT GetCurrentStatus(FxStatus* pStatus) override;
  HRESULT SetShowToastReg(int32_t lShowToast) override;
  int32_t Uninitialize() override { return 1; }

 private:
  HRESULT _getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2);
  HRESULT _UpdateCurrentStatusName(uint32_t dwItem);
};

class CFxKBB : public CFunItem {
 public:
  HRESULT Init() override;
  HRESULT GetCurrentStatus(FxStatus* pStatus) override;
  HRESULT SetShowToastReg(int32_t lShowToast) override;
  int32_t Uninitialize() override { return 1; }

 private:
  HRESULT _getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2);
};

class CFxWireless : public CFunItem {
 public:
  HRESULT Init() override;
  HRESULT GetCurrentStatus(FxStatus* pStatus) override;
  HRESULT SetShowToastReg(int32_t lShowToast) override;
  int32_t Uninitialize() override { return 1; }

 private:
  HRESULT _getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2);
};

class CFxNumOverlay : public CFunItem {
 public:
  HRESULT Init() override;
  HRESULT GetCurrentStatus(FxStatus* pStatus) override;
  HRESULT SetShowToastReg(int32_t lShowToast) override;
  int32_t Uninitialize() override { return 1; }

 private:
  HRESULT _getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2);
};

class CFxCursorOverlay : public CFunItem {
 public:
  HRESULT Init() override;
  HRESULT GetCurrentStatus(FxStatus* pStatus) override;
  HRESULT SetShowToastReg(int32_t lShowToast) override;
  int32_t Uninitialize() override;

 private:
  HRESULT _getCurrentStatusRes(uint32_t dwItem, LONG* pRes1, LONG* pRes2);
};
