#include "RegConfig.h"

#include <new>
#include <string>

#include "DbgLog.h"
#include "UniqueHandle.h"

namespace {

const wchar_t kUserSettingKey[] = L"SOFTWARE\\KORVANE\\GlintDecks\\UserSetting";
const wchar_t kConfigKey[] = L"SOFTWARE\\KORVANE\\GlintDecks\\Config";
const wchar_t kBatteryDeviceKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A";

struct ToastField {
  const wchar_t* name;
  uint32_t ToastSetting::*field;
};

const ToastField kToastFields[] = {
    {L"ToastNotifyAll", &ToastSetting::ToastNotifyAll},
    {L"ToastTouchPad", &ToastSetting::ToastTouchPad},
    {L"ToastPowerPlan", &ToastSetting::ToastPowerPlan},
    {L"ToastWireless", &ToastSetting::ToastWireless},
    {L"ToastKBB", &ToastSetting::ToastKBB},
    {L"ToastNumOverlay", &ToastSetting::ToastNumOverlay},
    {L"ToastCursorOverlay", &ToastSetting::ToastCursorOverlay},
};

}  // namespace

HRESULT CRegConfig::_IsAIOMachine(int32_t* pbAIOMachine) {
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBatteryDeviceKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
    key.reset();
    LOG_INF(L"INHOUSE_MACHINE:%s", kBatteryDeviceKey);
    *pbAIOMachine = 0;
  } else {
    *pbAIOMachine = 1;
  }
  return S_OK;
}

// The key is closed by the wrapper when it leaves scope, before the return.
HRESULT CRegConfig::GetToastSetting(ToastSetting* pSetting) {
  RegConfigAccess key;
  LOG_RETURN_IF_FAILED(key.Open(HKEY_CURRENT_USER, kConfigKey, KEY_READ));
  for (const ToastField& f : kToastFields) {
    // A value that cannot be read leaves its field alone; GetValue logs why.
    key.GetValue(f.name, pSetting->*f.field);
  }
  return S_OK;
}

HRESULT CRegConfig::SetToastSetting(ToastSetting setting) {
  RegConfigAccess key;
  LOG_RETURN_IF_FAILED(key.Open(HKEY_CURRENT_USER, kConfigKey, KEY_ALL_ACCESS));
  HRESULT hr = _WriteToastSetting(key, setting);
  if (FAILED(hr)) LOG_ERROR_CODE(hr);
  return hr;
}

HRESULT CRegConfig::_WriteToastSetting(RegConfigAccess& key, const ToastSetting& setting) {
  HRESULT hrFirst = S_OK;
  for (const ToastField& f : kToastFields) {
    // A refused write does not stop the others, but it is the result.
    HRESULT hr = key.SetValue(f.name, REG_DWORD, &(setting.*f.field));
    if (FAILED(hr) && SUCCEEDED(hrFirst)) hrFirst = hr;
  }
  return hrFirst;
}

HRESULT CRegConfig::CheckFuncInRegList(const wchar_t* pszFunc, int32_t* pbFound) {
  *pbFound = 0;
  RegConfigAccess key;
  // Only read here, so only read access is asked for.
  LOG_RETURN_IF_FAILED(key.Open(HKEY_CURRENT_USER, kUserSettingKey, KEY_READ));
  std::vector<wchar_t> vecUserSetting;
  LOG_RETURN_IF_FAILED(key.GetValue(L"FuncList", vecUserSetting));
  // The text ends at its first terminator, or with the units stored.
  try {
    std::wstring text(vecUserSetting.data(), vecUserSetting.size());
    size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    LOG_INF(L"vecUserSetting %s", text.c_str());
    if (pszFunc != nullptr && text.find(pszFunc) != std::wstring::npos) *pbFound = 1;
  } catch (const std::bad_alloc&) {
    LOG_ERROR_CODE(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
