// PadToggle: posts the touchpad hotkey, with the event code that the settings
// program stored, to the window of the hotkey host.
#include <windows.h>

#include "DbgLog.h"
#include "UniqueHandle.h"

namespace {

constexpr wchar_t kHostClass[] = L"QelHost";
constexpr wchar_t kHostTitle[] = L"QelHost Window";
constexpr wchar_t kHotkeyMessageName[] = L"KORVANE_AIO_HOTKEY";
constexpr wchar_t kTouchpadKey[] = L"Software\\Korvane\\GlintDecks\\UserSetting\\Touchpad";
constexpr wchar_t kCodeValue[] = L"Code";
constexpr DWORD kHotkeyMark = 0x100;

}  // namespace

// Reads the touchpad event code, per user or else machine-wide.
HRESULT GetTouchpadEventCode(DWORD* code) {
  LOG_SCOPE_NAMED(L"GetTouchpadEventCode");
  if (!code) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  UniqueRegKey key;
  // No registry view is asked for: an i386 build reads the machine-wide key in its own view.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kTouchpadKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS &&
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTouchpadKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  LOG_INF(L"Opened key : %s", kTouchpadKey);

  DWORD type = 0;
  DWORD size = 0;
  LONG rc = RegQueryValueExW(key.get(), kCodeValue, nullptr, &type, nullptr, &size);
  LOG_INF(L"Reg %s value size : %d", kCodeValue, size);
  if (rc != ERROR_SUCCESS) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }

  // At most the word's 4 bytes; a longer value fails without being written.
  DWORD cb = sizeof(DWORD);
  rc = RegQueryValueExW(key.get(), kCodeValue, nullptr, nullptr, reinterpret_cast<BYTE*>(code), &cb);
  LOG_INF(L"Event code : 0x%x", *code);
  if (rc != ERROR_SUCCESS) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  return S_OK;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  LOG_SCOPE_NAMED(L"wWinMain");
  HWND host = FindWindowW(kHostClass, kHostTitle);
  LOG_INF(L"FindWindow with classname(%s), wndname(%s)", kHostClass, kHostTitle);
  if (!host) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }

  DWORD code = 0;
  LOG_RETURN_IF_FAILED(GetTouchpadEventCode(&code));
  LOG_INF(L"Get Code from registry: 0x%02x", code);

  code |= kHotkeyMark;
  LOG_INF(L"Event code : %d", code);

  UINT message = RegisterWindowMessageW(kHotkeyMessageName);
  LOG_INF(L"RegisterWindowMessage WM_AIOHOTKEY_MSG value : %u", message);

  if (!PostMessageW(host, message, code, 0)) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  LOG_INF(L"PostMessage success");
  return 0;
}
