// Tells, for one button press, whether the button HID driver carries it out
// (exit code 1) or the caller launches in its ordinary way (exit code 0).
#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <cwchar>

#include "BoundedFormat.h"
#include "DbgLog.h"
#include "RegSlot.h"

namespace {

constexpr size_t kPathUnits = 260;
// Base of the per-button sub-keys under HKEY_CURRENT_USER: 39 characters, 40 with the backslash,
// which leaves 219 for a button name within a 259-character path.
const wchar_t kUserSettingPath[] = L"Software\\Korvane\\GlintDecks\\UserSetting";
// Base of the uninstall list under HKEY_LOCAL_MACHINE: 51 characters, so with the backslash a
// sub-key name of at most 207 characters still fits 259.
const wchar_t kUninstallPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Display names accepted only as an exact, case-sensitive match; an added version such as
// "Intel(R) WiDi 4.0" makes the entry a miss.
const wchar_t* const kWiDiNames[] = {L"Intel\u00AE Wireless Display", L"Intel(R) Wireless Display",
                                     L"Intel(R) WiDi"};

}  // namespace

// Reads one value of the button's sub-key into the caller's slot.
HRESULT GetButtonRegInfo(const wchar_t* buttonName, HKEY root, const wchar_t* basePath, const wchar_t* valueName,
                         void* slot, DWORD slotBytes, bool text) {
  // LOG_SCOPE traces entry under the function's name; the tests read these traces to check which
  // functions ran and in what order.
  LOG_SCOPE();
  wchar_t path[kPathUnits];
  UniqueRegKey key;
  // Joins base and button name with a backslash; the tests expect a result longer than 259
  // characters (a 220-character name here) to fail rather than be shortened, so no cut path is
  // opened.
  bool ok = FormatBounded(path, L"%s\\%s", basePath, buttonName);
  if (ok) {
    LOG_INF(L"Reg path : %s", path);
    // Short-circuit: the value is read only from a key that opened.
    ok = OpenRegKey(root, path, key) && ReadRegSlot(key.get(), valueName, slot, slotBytes, text);
  }
  // A failed format, open or read all become E_FAIL and are logged here; wWinMain logs the same
  // code again, so a failed read leaves two error lines.
  if (!ok) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  return S_OK;
}

// wWinMain treats only the value 1 as customised; the tests show the text "1" reads as 0x31 and an
// 8-byte value fails the read.
HRESULT GetCustomizeFlag(const wchar_t* buttonName, DWORD* flag) {
  LOG_SCOPE();
  return GetButtonRegInfo(buttonName, HKEY_CURRENT_USER, kUserSettingPath, L"CustomizedFlag", flag,
                          kRegNumberSlotBytes, false);
}

// Taking the array by reference lets sizeof pass the slot's full byte size to the read.
HRESULT CheckProgBtnDefaultFunction(const wchar_t* buttonName, wchar_t (&function)[kRegTextSlotUnits]) {
  LOG_SCOPE();
  return GetButtonRegInfo(buttonName, HKEY_CURRENT_USER, kUserSettingPath, L"OPT2", function, sizeof function,
                          true);
}

// Read into a signed LONG, so a stored 0xFFFFFFFF is logged and compared as -1.
HRESULT GetButtonType(const wchar_t* buttonName, LONG* type) {
  LOG_SCOPE();
  return GetButtonRegInfo(buttonName, HKEY_CURRENT_USER, kUserSettingPath, L"Type", type, kRegNumberSlotBytes,
                          false);
}

// The folder of one uninstall entry, when it is an Intel Wireless Display entry.
HRESULT GetWiDiFolder(const wchar_t* subKeyName, wchar_t* folder) {
  LOG_SCOPE();
  if (!subKeyName || !folder) return E_POINTER;
  wchar_t path[kPathUnits];
  wchar_t displayName[kRegTextSlotUnits];
  UniqueRegKey key;
  // 52 characters of base and backslash leave 207 for the entry's name; a longer one fails to
  // format and the entry counts as a miss.
  bool ok = FormatBounded(path, L"%s\\%s", kUninstallPath, subKeyName);
  if (ok) {
    LOG_INF(L"Uninstall reg info : %s", path);
    ok = OpenRegKey(HKEY_LOCAL_MACHINE, path, key) && ReadRegText(key.get(), L"DisplayName", displayName);
  }
  if (ok) {
    bool named = false;
    // Checks all three names without stopping early; one exact match is enough.
    for (const wchar_t* name : kWiDiNames) named = named || std::wcscmp(displayName, name) == 0;
    // InstallLocation is read only for a matching entry, from the same open key, into the caller's
    // slot-sized buffer.
    ok = named && ReadRegSlot(key.get(), L"InstallLocation", folder, kRegTextSlotUnits * sizeof(wchar_t), true);
  }
  if (!ok) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  return S_OK;
}

// The folder of the first Intel Wireless Display entry of the uninstall list that has one.
HRESULT GetWiDiPath(wchar_t* folder) {
  LOG_SCOPE();
  if (!folder) return E_POINTER;
  UniqueRegKey list;
  if (!OpenRegKey(HKEY_LOCAL_MACHINE, kUninstallPath, list)) return E_FAIL;
  DWORD count = 0;
  // Only the sub-key count is asked for; a failed query counts as an empty list.
  if (RegQueryInfoKeyW(list.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    count = 0;
  }
  if (count == 0) return E_FAIL;
  for (DWORD index = 0; index < count; ++index) {
    // Zeroed for each entry; a name that does not fit these 260 units fails the enumeration and
    // that entry is skipped.
    wchar_t name[kPathUnits] = {};
    DWORD nameUnits = kPathUnits;
    if (RegEnumKeyExW(list.get(), index, name, &nameUnits, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      continue;
    }
    wchar_t found[kRegTextSlotUnits];
    // A miss or an empty InstallLocation moves on; the first non-empty folder ends the search
    // whether or not the application is in it.
    if (FAILED(GetWiDiFolder(name, found)) || found[0] == L'\0') continue;
    // Copies the whole slot, so `folder` must hold kRegTextSlotUnits units.
    std::memcpy(folder, found, sizeof found);
    LOG_INF(L"WiDi Install Path : %s", folder);
    break;
  }
  // Relies on `folder` arriving zeroed: when nothing was copied its first unit is still zero.
  return folder[0] ? S_OK : E_FAIL;
}

HRESULT IsWiDiApplicationExist(wchar_t* path, DWORD* exists) {
  LOG_SCOPE();
  if (!path || !exists) return E_POINTER;
  // PathAppendW adds a backslash only when the folder lacks one and fails past MAX_PATH: a
  // 250-character folder plus "\WiDiApp.exe" (12) would be 262.
  if (!PathAppendW(path, L"WiDiApp.exe")) return E_FAIL;
  LOG_INF(L"WiDi exe file path : %s", path);
  *exists = PathFileExistsW(path) ? 1 : 0;
  LOG_INF(L"WiDi existed : %d", static_cast<int>(*exists));
  return S_OK;
}

HRESULT CheckWiDiInstall(DWORD* installed) {
  LOG_SCOPE();
  if (!installed) return E_POINTER;
  // Zeroed for GetWiDiPath's empty-result check.
  wchar_t path[kPathUnits] = {};
  HRESULT hr = GetWiDiPath(path);
  // When no folder is found, `installed` is left untouched and the failure is returned.
  if (SUCCEEDED(hr)) hr = IsWiDiApplicationExist(path, installed);
  return hr;
}

// The decision for one button; the result is the exit code.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  LOG_SCOPE();
  // The whole command line, program name included, is the button name; one
  // that does not fit the name buffer is refused rather than cut into
  // another button's name.
  const wchar_t* commandLine = GetCommandLineW();
  // Zeroed, so a copy of at most 259 units keeps a terminator after it.
  wchar_t name[kPathUnits] = {};
  size_t length = commandLine ? std::wcslen(commandLine) : 0;
  // An empty command line or one of 260 units or more gives 0 before any name is logged.
  if (length == 0 || length >= kPathUnits) {
    LOG_ERROR_CODE(E_FAIL);
    return 0;
  }
  std::memcpy(name, commandLine, length * sizeof(wchar_t));
  LOG_INF(L"Button name : %s", name);

  DWORD customized = 0;
  HRESULT hr = GetCustomizeFlag(name, &customized);
  // Without a readable CustomizedFlag the answer is 0, whatever else the sub-key holds.
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return 0;
  }
  if (customized == 1) {
    LOG_INF(L"App is customized, return for call HID driver..");
    return 1;
  }

  // Case-sensitive: "progbtn" takes the Type route below although the registry, ignoring case,
  // opens the same ProgBtn sub-key.
  if (std::wcscmp(name, L"ProgBtn") == 0) {
    LOG_TRC(L"ProBtn button, check illumination.");
    wchar_t function[kRegTextSlotUnits];
    hr = CheckProgBtnDefaultFunction(name, function);
    if (FAILED(hr)) {
      LOG_ERROR_CODE(hr);
      return 0;
    }
    // Only these two exact texts give 0; any other, the empty text included, gives 1.
    if (std::wcscmp(function, L"Dimmer") == 0 || std::wcscmp(function, L"Internet") == 0) {
      LOG_INF(L"ProgBtn default function is illumination, common mode launch.");
      return 0;
    }
    LOG_INF(L"ProgBtn will launch app by HID Drvier.");
    return 1;
  }

  // WPresentation is decided by the WiDi search alone; its Type and OPT2 are never read.
  if (std::wcscmp(name, L"WPresentation") == 0) {
    LOG_TRC(L"WPresentation button, check WiDi.");
    DWORD installed = 0;
    hr = CheckWiDiInstall(&installed);
    if (FAILED(hr)) {
      LOG_ERROR_CODE(hr);
      return 0;
    }
    if (installed) {
      LOG_INF(L"WPresentation launch WiDi by HID driver.");
      return 1;
    }
    LOG_INF(L"WPresentation is win+P function.");
    return 0;
  }

  // Every other button goes by Type: 3 gives 1, while 6, any other value and an unreadable Type
  // give 0.
  LONG type = 0;
  hr = GetButtonType(name, &type);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
    return 0;
  }
  LOG_INF(L"Button %s type : %d", name, static_cast<int>(type));
  if (type == 3) {
    LOG_INF(L"DESKTOPFOCUS ACTIVE MODE, Focus from Metro to desktop by HID driver.");
    return 1;
  }
  if (type == 6) {
    LOG_INF(L"DESKTOPFOCUS PASSIVE MODE");
    return 0;
  }
  LOG_INF(L"Other type except 3 or 6");
  return 0;
}
