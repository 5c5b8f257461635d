// A recording MCI and system for test builds; never linked into a shipped program.
//
// The script is the file named by the environment variable KBD_FAKE_SYSTEM;
// every call is appended to "<script>.journal". It may be the fake device's
// script (its lines are passed over here, and these lines there), so that one
// journal shows the device, MCI and wait calls in their order. The script is
// read again whenever its contents change (which resets the counters below).
// Without the variable nothing is journalled and every MCI command succeeds.
//
// Script lines (blank-separated; "#" starts a comment line; numbers decimal or 0x-hex):
//   mci <result> [times <n>]
//       answer of mciSendStringW (0 is success); the first rule that is not
//       used up answers; without one the command succeeds
//   mcitext <error> <text ...>
//   mcitext <error> fail
//       answer of mciGetErrorStringW for that error (the text is the rest of
//       the line, UTF-8); an error without a rule gives no text
//   mcihold <ready event> <go event>
//       before answering the first mciSendStringW: sets the ready event and
//       waits, at most 60 s, for the go event (both created by the test), so
//       that the program is held while it runs
//
// Journal lines (tab-separated, "name=value" fields after the call's name):
//   mciSendStringW command= return=null|set length= callback=0|1 result=
//   mciGetErrorStringW error= length= result=ok|fail [text=]
//   SetThreadExecutionState flags=0x..
//   Sleep ms=
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "PlatformApi.h"
#include "UniqueHandle.h"
#include "support/Text.h"

namespace actions {
namespace {

std::string Narrow(const wchar_t* w, size_t n) { return support::Utf8(std::wstring(w, n)); }
std::wstring Widen(const std::string& s) { return support::FromUtf8(s); }

using support::ScriptNumber;

struct MciRule {
  MCIERROR result = 0;
  long times = -1;  // -1: every call
};

struct TextRule {
  MCIERROR error = 0;
  bool ok = false;
  std::wstring text;
};

struct Script {
  std::vector<MciRule> mci;
  std::vector<TextRule> texts;
  std::string holdReady;
  std::string holdGo;
};

Script Parse(const std::string& text) {
  Script s;
  for (const auto& t : support::ScriptLines(text)) {
    const std::string& kind = t.kind();
    if (kind == "mci" && t.size() >= 1) {
      MciRule r;
      r.result = static_cast<MCIERROR>(ScriptNumber(t[0]));
      if (t.size() >= 3 && t[1] == "times") r.times = static_cast<long>(ScriptNumber(t[2]));
      s.mci.push_back(r);
    } else if (kind == "mcitext" && t.size() >= 2) {
      TextRule r;
      r.error = static_cast<MCIERROR>(ScriptNumber(t[0]));
      r.ok = t[1] != "fail";
      if (r.ok) r.text = Widen(t.From(1));
      s.texts.push_back(r);
    } else if (kind == "mcihold" && t.size() >= 2) {
      s.holdReady = t[0];
      s.holdGo = t[1];
    }
  }
  return s;
}

class FakePlatform final : public MciApi, public SystemApi {
 public:
  FakePlatform() : scriptFile_(L"KBD_FAKE_SYSTEM") {}

  MCIERROR mciSendStringW(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND callback) override {
    Reload();
    if (!held_ && !script_.holdReady.empty()) {
      held_ = true;
      Hold();
    }
    MCIERROR result = 0;
    for (auto& r : script_.mci) {
      if (r.times == 0) continue;
      if (r.times > 0) --r.times;
      result = r.result;
      break;
    }
    std::ostringstream j;
    j << "mciSendStringW\tcommand=" << (command ? Narrow(command, wcslen(command)) : "null")
      << "\treturn=" << (returnString ? "set" : "null") << "\tlength=" << returnLength
      << "\tcallback=" << (callback ? 1 : 0) << "\tresult=" << result;
    Journal(j.str());
    return result;
  }

  BOOL mciGetErrorStringW(MCIERROR error, LPWSTR text, UINT length) override {
    Reload();
    std::ostringstream j;
    j << "mciGetErrorStringW\terror=" << error << "\tlength=" << length;
    for (const auto& r : script_.texts) {
      if (r.error != error) continue;
      if (!r.ok || !text || length == 0) break;
      size_t n = std::min<size_t>(r.text.size(), length - 1);
      wmemcpy(text, r.text.data(), n);
      text[n] = L'\0';
      j << "\tresult=ok\ttext=" << Narrow(text, n);
      Journal(j.str());
      return TRUE;
    }
    j << "\tresult=fail";
    Journal(j.str());
    return FALSE;
  }

  EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) override {
    Reload();
    std::ostringstream j;
    j << "SetThreadExecutionState\tflags=0x" << std::hex << flags;
    Journal(j.str());
    return ES_CONTINUOUS;
  }

  void Sleep(DWORD milliseconds) override {
    Reload();
    Journal("Sleep\tms=" + std::to_string(milliseconds));
  }

 private:
  void Reload() {
    std::string text;
    if (scriptFile_.Reload(&text)) script_ = Parse(text);
  }

  void Hold() {
    UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, Widen(script_.holdReady).c_str()));
    UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, Widen(script_.holdGo).c_str()));
    if (ready) SetEvent(ready.get());
    DWORD waited = go ? WaitForSingleObject(go.get(), 60000) : WAIT_FAILED;
    Journal(std::string("hold\tresult=") + (waited == WAIT_OBJECT_0 ? "released" : "timeout"));
  }

  void Journal(const std::string& line) { scriptFile_.Journal(line); }

  support::DoubleScript scriptFile_;
  bool held_ = false;
  Script script_;
};

FakePlatform& Instance() {
  static FakePlatform* instance = new FakePlatform();  // never destroyed: it may be used during exit
  return *instance;
}

}  // namespace

MciApi& Mci() { return Instance(); }
SystemApi& System() { return Instance(); }

}  // namespace actions
