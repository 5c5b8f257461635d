// ButtonSignal: keeps the machine and the display awake once and sets the
// named event of the button given on the command line.
#include <windows.h>

#include "DecimalNumber.h"
#include "PlatformApi.h"
#include "UniqueHandle.h"

namespace {

constexpr int BUTTON_CODE_KEYB = 0x160;
constexpr int BUTTON_CODE_HOME = 0x161;

const wchar_t* ButtonEventName(int code) {
  switch (code) {
    case BUTTON_CODE_KEYB:
      return L"ZARKCTRL_BUTTON_EVENT_KEYB";
    case BUTTON_CODE_HOME:
      return L"ZARKCTRL_BUTTON_EVENT_HOME";
    default:
      return nullptr;
  }
}

}  // namespace

// The numbers behind the first two slashes that are followed by a character:
// the button code and a second number that is not used.
bool ParseButtonArgs(const wchar_t* text, int* code, int* second) {
  *code = 0;
  *second = 0;
  if (!text || !*text) return false;
  bool haveCode = false;
  for (const wchar_t* p = text; *p; ++p) {
    if (*p != L'/' || p[1] == L'\0') continue;
    if (!haveCode) {
      *code = actions::ReadDecimalNumber(p + 1);
      haveCode = true;
    } else {
      *second = actions::ReadDecimalNumber(p + 1);
      return true;
    }
  }
  return false;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLineTail, int) {
  // Without ES_CONTINUOUS: resets the system and display idle timers once.
  actions::System().SetThreadExecutionState(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);

  int code = 0;
  int second = 0;
  if (!ParseButtonArgs(commandLineTail, &code, &second)) return 0;
  const wchar_t* name = ButtonEventName(code);
  if (!name) return 0;
  // Created by the button controller; missing while it does not run.
  UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, name));
  if (!event) return 0;
  SetEvent(event.get());
  return 1;
}
