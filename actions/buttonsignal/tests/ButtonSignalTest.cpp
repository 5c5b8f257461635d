// ButtonSignal run as a process, with the two button events created by the
// test as the button controller would.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "UniqueHandle.h"
#include "support/FakeDevice.h"
#include "support/Files.h"
#include "support/Process.h"

namespace {

class Event {
 public:
  explicit Event(const wchar_t* name) : h_(CreateEventW(nullptr, TRUE, FALSE, name)) {}
  // With the access that `sddl` grants to others; the creator's handle has every right.
  Event(const wchar_t* name, const wchar_t* sddl) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sa.lpSecurityDescriptor,
                                                             nullptr)) {
      h_.reset(CreateEventW(&sa, TRUE, FALSE, name));
      LocalFree(sa.lpSecurityDescriptor);
    }
  }
  bool IsSet() const { return WaitForSingleObject(h_.get(), 0) == WAIT_OBJECT_0; }
  void Reset() { ResetEvent(h_.get()); }
  HANDLE get() const { return h_.get(); }

 private:
  UniqueHandle h_;
};

struct ButtonEvents {
  Event keyb{L"ZARKCTRL_BUTTON_EVENT_KEYB"};
  Event home{L"ZARKCTRL_BUTTON_EVENT_HOME"};
  // "KEYB", "HOME", "both" or "none", and reset for the next run.
  std::string Take() {
    std::string s = keyb.IsSet() ? (home.IsSet() ? "both" : "KEYB") : (home.IsSet() ? "HOME" : "none");
    keyb.Reset();
    home.Reset();
    return s;
  }
};

// A copy of the program; the test build journals its execution-state call.
class ButtonSignalRun {
 public:
  explicit ButtonSignalRun(const wchar_t* binary = KBD_BIN_ButtonSignal_test)
      : exe_(dir_.Copy(binary)), journal_(dir_.File(L"system.txt")) {}

  // `commandLine` whole, program name included.
  DWORD Run(const std::wstring& commandLine) {
    journal_.ClearJournal();
    auto r = support::RunProcess({exe_, commandLine, dir_.path(), {{L"KBD_FAKE_SYSTEM", journal_.script()}}});
    EXPECT_TRUE(r.started);
    return r.exitCode;
  }
  std::vector<support::JournalEntry> Journal() const { return journal_.Journal(); }

 private:
  support::TempDir dir_;
  std::wstring exe_;
  support::FakeDevice journal_;  // only its script file and journal reader
};

}  // namespace

TEST(ButtonSignal, CommandLineChoosesTheEvent) {
  struct Case {
    const wchar_t* commandLine;
    const char* event;
    DWORD exitCode;
  };
  const Case cases[] = {
      {L"ButtonSignal.exe /352 /0", "KEYB", 1},
      {L"ButtonSignal.exe /353/7", "HOME", 1},
      {L"ButtonSignal.exe x/352 y/1", "KEYB", 1},
      {L"ButtonSignal.exe / 352 /0", "KEYB", 1},
      {L"ButtonSignal.exe /+0353 /0", "HOME", 1},
      {L"ButtonSignal.exe /352abc /x", "KEYB", 1},
      {L"ButtonSignal.exe /353 /99999999999", "HOME", 1},
      {L"ButtonSignal.exe /352", "none", 0},
      {L"ButtonSignal.exe /352 /", "none", 0},
      {L"ButtonSignal.exe /35/2", "none", 0},
      {L"ButtonSignal.exe //353", "none", 0},
      {L"ButtonSignal.exe /354 /0", "none", 0},
      {L"ButtonSignal.exe /0x160 /0", "none", 0},
      {L"ButtonSignal.exe 352 0", "none", 0},
      {L"ButtonSignal.exe", "none", 0},
      // Out of the 32-bit range: never wrapped round to a button code.
      {L"ButtonSignal.exe /4294967648 /0", "none", 0},
      {L"ButtonSignal.exe /-4294966944 /0", "none", 0},
      // Only the text behind the program's name counts.
      {L"\"C:\\dir /352 x\\ButtonSignal.exe\" /353 /0", "HOME", 1},
      {L"ButtonSignal.exe/352 /0", "none", 0},
  };
  ButtonEvents events;
  ButtonSignalRun run;
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.commandLine));
    EXPECT_EQ(c.exitCode, run.Run(c.commandLine));
    EXPECT_EQ(c.event, events.Take());
    // First and whatever the command line holds: the idle timers are reset once.
    auto j = run.Journal();
    ASSERT_EQ(1u, j.size());
    EXPECT_EQ("SetThreadExecutionState", j[0].call);
    EXPECT_EQ("0x3", j[0]["flags"]);
  }
}

TEST(ButtonSignal, ButtonCodesAreReadAsTheRunTimeReadsThem) {
  // The run-time's own white space and decimal digits: the code is what its
  // conversion gives, which the row also pins.
  struct Case {
    const wchar_t* code;  // the text behind the first slash
    long long value;
    const char* event;
  };
  const Case cases[] = {
      {L"\u00a0352", 352, "KEYB"},
      {L"\u3000353", 353, "HOME"},
      {L"\uff13\uff15\uff12", 352, "KEYB"},          // full-width digits
      {L"\u0663\u0665\u0663", 353, "HOME"},          // Arabic-Indic digits
      {L"\u3000+\uff13\uff155\uff12", 3552, "none"},  // the digits mixed
  };
  ButtonEvents events;
  ButtonSignalRun run;
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.code));
    EXPECT_EQ(c.value, _wcstoi64(c.code, nullptr, 10));
    DWORD expected = std::string(c.event) == "none" ? 0 : 1;
    EXPECT_EQ(expected, run.Run(std::wstring(L"ButtonSignal.exe /") + c.code + L" /0"));
    EXPECT_EQ(c.event, events.Take());
  }
}

TEST(ButtonSignal, WithoutTheButtonControllerThereIsNoEventToSet) {
  ButtonSignalRun run;
  EXPECT_EQ(0u, run.Run(L"ButtonSignal.exe /352 /0"));
  EXPECT_EQ(0u, run.Run(L"ButtonSignal.exe /353 /0"));
  auto j = run.Journal();
  ASSERT_EQ(1u, j.size());
  EXPECT_EQ("0x3", j[0]["flags"]);
  // Created afterwards, the events are found unset.
  ButtonEvents events;
  EXPECT_EQ("none", events.Take());
}

TEST(ButtonSignal, EventIsOpenedWithEveryRight) {
  {
    // Events that grant everybody only the rights to set them and to wait: not enough.
    Event keyb(L"ZARKCTRL_BUTTON_EVENT_KEYB", L"D:P(A;;0x100002;;;WD)");
    Event home(L"ZARKCTRL_BUTTON_EVENT_HOME", L"D:P(A;;0x100002;;;WD)");
    ASSERT_NE(nullptr, keyb.get());
    ASSERT_NE(nullptr, home.get());
    for (const wchar_t* binary : {KBD_BIN_ButtonSignal_test, KBD_BIN_ButtonSignal}) {
      ButtonSignalRun run(binary);
      for (const wchar_t* commandLine : {L"ButtonSignal.exe /352 /0", L"ButtonSignal.exe /353 /0"}) {
        SCOPED_TRACE(support::Utf8(commandLine));
        EXPECT_EQ(0u, run.Run(commandLine));
        EXPECT_FALSE(keyb.IsSet());
        EXPECT_FALSE(home.IsSet());
      }
    }
  }
  // Every right of an event, and no more, is enough.
  Event keyb(L"ZARKCTRL_BUTTON_EVENT_KEYB", L"D:P(A;;0x1F0003;;;WD)");
  ASSERT_NE(nullptr, keyb.get());
  ButtonSignalRun run;
  EXPECT_EQ(1u, run.Run(L"ButtonSignal.exe /352 /0"));
  EXPECT_TRUE(keyb.IsSet());
}

TEST(ButtonSignal, ShippedProgramSetsTheEvent) {
  ButtonEvents events;
  ButtonSignalRun run(KBD_BIN_ButtonSignal);
  EXPECT_EQ(1u, run.Run(L"ButtonSignal.exe /353 /0"));
  EXPECT_EQ("HOME", events.Take());
  EXPECT_EQ(1u, run.Run(L"ButtonSignal.exe /352 /0"));
  EXPECT_EQ("KEYB", events.Take());
  EXPECT_EQ(0u, run.Run(L"ButtonSignal.exe /35/2"));
  EXPECT_EQ("none", events.Take());
  // The real call, not the recording one.
  EXPECT_TRUE(run.Journal().empty());
}
