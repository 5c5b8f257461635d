/*
 * Chooses the plug-in implementation by whether the ACPI battery key exists under HKLM. If the key
 * is present, the airplane-mode driver class is made; if it is absent, the HCI class is made.
 */
#include "RadioKeyDLL.h"

#include <new>

#include "ControlbyDriver.h"
#include "ControlbyHCI.h"
#include "DbgLog.h"
#include "UniqueHandle.h"

namespace {

// The key of the ACPI control-method battery device.
const wchar_t kBatteryKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A";

}  // namespace

DllInterface* DllClassFactory::CreateDllInterface() {
  LOG_SCOPE();
  int32_t notAio = 0;
  _IsNotAIOMachine(&notAio);
  DllInterface* instance;
  if (notAio == 1) {
    LOG_INF(L"Not AIOMachine, register value is found : %s", kBatteryKey);
    LOG_INF(L"Wireless state will be controlled by HID Driver");
    // With nothrow, a failed allocation returns null to the caller instead of throwing.
    instance = new (std::nothrow) WirelessControlbyAirplaneModeDriver();
  } else {
    LOG_INF(L"AIOMachine, can't find : %s", kBatteryKey);
    LOG_INF(L"Wireless state will be controlled by HCI");
    instance = new (std::nothrow) WirelessControlbyHCI();
  }
  return instance;
}

HRESULT DllClassFactory::_IsNotAIOMachine(int32_t* flag) {
  LOG_SCOPE();
  *flag = 0;
  UniqueRegKey key;
  // Only the opening is tested: the key is closed at once and nothing is read from it.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBatteryKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
    key.reset();
    LOG_INF(L"INHOUSE_MACHINE : %s", kBatteryKey);
    *flag = 1;
  }
  return S_OK;
}
