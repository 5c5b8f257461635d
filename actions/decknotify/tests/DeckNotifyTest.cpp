// DeckNotify run as a process against a stand-in deck launcher window.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/Files.h"
#include "support/Process.h"
#include "support/Window.h"

namespace {

constexpr UINT kDeckNotify = 0x4C8;

class DeckNotifyRun {
 public:
  DeckNotifyRun() : exe_(dir_.Copy(KBD_BIN_DeckNotify)) {}
  // `arguments` behind the program's name.
  DWORD Run(const std::wstring& arguments) {
    std::wstring commandLine = L"DeckNotify.exe";
    if (!arguments.empty()) commandLine += L" " + arguments;
    auto r = support::RunProcess({exe_, commandLine, dir_.path()});
    EXPECT_TRUE(r.started);
    return r.exitCode;
  }

 private:
  support::TempDir dir_;
  std::wstring exe_;
};

}  // namespace

TEST(DeckNotify, PostsBothNumbersOfTheCommandLine) {
  struct Case {
    const wchar_t* arguments;
    int32_t wParam;
    int32_t lParam;
  };
  const Case cases[] = {
      {L"3 x42", 3, 42},
      {L"3 42", 3, 2},  // the first character of the second argument is passed over
      {L"3", 3, 0},
      {L"", 0, 0},
      {L"3 \"\"", 3, 0},
      {L"3 x", 3, 0},
      {L"-5 x-7", -5, -7},
      {L"12abc y+9z", 12, 9},
      {L"abc x", 0, 0},
      // Quotes group an argument; " 6" is what follows the "y", and the conversion passes over the blank.
      {L"\"4 5\" \"y 6\"", 4, 6},
      {L"\"4 5\" y6", 4, 6},
      {L"3 x42 17", 3, 42},
      {L"2147483647 x-2147483648", INT32_MAX, INT32_MIN},
      // Out of the 32-bit range: the nearest limit, never a wrapped value.
      {L"4294967299 x-4294967299", INT32_MAX, INT32_MIN},
  };
  support::TestWindow deck(L"QdkMainCls", L"KORVANE Glint Decks");
  DeckNotifyRun run;
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.arguments));
    EXPECT_EQ(0u, run.Run(c.arguments));
    auto posted = deck.Take(kDeckNotify);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(c.wParam, static_cast<int32_t>(posted[0].wParam));
    EXPECT_EQ(c.lParam, static_cast<int32_t>(posted[0].lParam));
  }
}

TEST(DeckNotify, NumbersAreReadAsTheRunTimeReadsThem) {
  // Each row's number is what the run-time's own conversion gives for the
  // text (checked here too), held at the 32-bit limits.
  struct Case {
    const wchar_t* text;
    int32_t value;
  };
  const Case cases[] = {
      {L"\u00a042", 42},
      {L"\u3000-42", -42},
      {L"\uff14\uff12", 42},            // full-width digits
      {L"\u0664\u0662x", 42},           // Arabic-Indic digits, then a letter
      {L"\u2003\uff17\uff17\uff17", 777},
      {L"99999999999999999999", INT32_MAX},   // beyond the run-time's own 64-bit limit
      {L"-99999999999999999999", INT32_MIN},
  };
  support::TestWindow deck(L"QdkMainCls", L"KORVANE Glint Decks");
  DeckNotifyRun run;
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.text));
    long long runTime = _wcstoi64(c.text, nullptr, 10);
    EXPECT_EQ(c.value, runTime > INT32_MAX ? INT32_MAX : runTime < INT32_MIN ? INT32_MIN : runTime);
    EXPECT_EQ(0u, run.Run(std::wstring(c.text) + L" x" + c.text));
    auto posted = deck.Take(kDeckNotify);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(c.value, static_cast<int32_t>(posted[0].wParam));
    EXPECT_EQ(c.value, static_cast<int32_t>(posted[0].lParam));
  }
}

TEST(DeckNotify, WithoutTheDeckLauncherNothingIsPostedAndTheExitCodeStaysZero) {
  struct Case {
    const char* name;
    const wchar_t* className;  // nullptr: no window
    const wchar_t* title;
  };
  const Case cases[] = {
      {"no window", nullptr, nullptr},
      {"launcher class with another title", L"QdkMainCls", L"Other"},
      {"launcher title with another class", L"QdkOtherCls", L"KORVANE Glint Decks"},
  };
  DeckNotifyRun run;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<support::TestWindow> other;
    if (c.className) other = std::make_unique<support::TestWindow>(c.className, c.title);
    EXPECT_EQ(0u, run.Run(L"3 x42"));
    if (other) {
      EXPECT_TRUE(other->Take(kDeckNotify).empty());
    }
  }
}
