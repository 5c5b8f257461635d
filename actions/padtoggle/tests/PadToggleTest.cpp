// PadToggle run as a process against a stand-in hotkey host window.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"
#include "support/Registry.h"
#include "support/Window.h"

namespace {

// The subkey PadToggle opens under both roots. The access test opens it by this name below the
// sandbox root, so it must match the program's own constant character for character.
constexpr wchar_t kTouchpad[] = L"Software\\Korvane\\GlintDecks\\UserSetting\\Touchpad";
// PadToggle's wWinMain returns these HRESULTs, and they become the process exit code. They are
// kept as DWORD so they compare directly with the exit code that Run returns.
constexpr DWORD kEPointer = 0x80004003;
constexpr DWORD kEFail = 0x80004005;

using Lines = std::vector<std::string>;

// A fresh instance per case gives each run its own folder, program copy, log file and registry
// sandboxes for both roots.
class PadToggleRun {
 public:
  // Members are initialised in declaration order: dir_, exe_, user_, machine_. So dir_ already
  // exists when exe_ copies the program into it.
  PadToggleRun()
      : exe_(dir_.Copy(KBD_BIN_PadToggle)),
        user_(HKEY_CURRENT_USER, kTouchpad),
        machine_(HKEY_LOCAL_MACHINE, L"Software\\Korvane\\GlintDecks") {
    // Directs the program's log into log.txt in the same folder, which Messages and Log read back
    // after the run.
    support::WriteLogSettings(dir_.File(L"DbgLog.ini"), dir_.File(L"log.txt"));
  }

  support::RegistrySandbox& user() { return user_; }
  support::RegistrySandbox& machine() { return machine_; }
  // Below machine_'s root, this reaches the same key that kTouchpad names from HKEY_LOCAL_MACHINE.
  static constexpr wchar_t kMachineSub[] = L"UserSetting\\Touchpad";

  DWORD Run() {
    // EXPECT_TRUE only records a failure and does not stop the test, so the exit code is returned
    // even when the process did not start.
    auto r = support::RunProcess({exe_, L"PadToggle.exe", dir_.path()});
    EXPECT_TRUE(r.started);
    return r.exitCode;
  }

  // Messages keeps only level and text, such as "INF Event code : 0x5". Log also keeps the file
  // and function of each line.
  Lines Messages() const { return support::LevelMessages(support::ReadLogLines(dir_.File(L"log.txt"))); }
  std::vector<support::LogLine> Log() const {
    return support::ParseLogLines(support::ReadLogLines(dir_.File(L"log.txt")));
  }

 private:
  support::TempDir dir_;
  std::wstring exe_;
  support::RegistrySandbox user_;
  support::RegistrySandbox machine_;
};

// RegisterWindowMessageW gives the same id for the same name within a session. So this id equals
// the one PadToggle posts.
UINT HotkeyMessage() { return RegisterWindowMessageW(L"KORVANE_AIO_HOTKEY"); }

std::unique_ptr<support::TestWindow> HostWindow() {
  // Class and title are exactly the pair PadToggle's FindWindowW asks for. Both must match for the
  // host to be found.
  return std::make_unique<support::TestWindow>(L"QelHost", L"QelHost Window");
}

}  // namespace

// Code 5 is ORed with 0x100, giving wParam 0x105, which the program logs in decimal as 261.
TEST(PadToggle, PostsTheRegisteredMessageWithTheMarkedCodeAndLogsEachStep) {
  auto host = HostWindow();
  PadToggleRun run;
  ASSERT_TRUE(run.user().SetDword(L"", L"Code", 5));
  EXPECT_EQ(0u, run.Run());

  // Only messages with the hotkey id are checked; exactly one must have arrived.
  auto posted = host->Take(HotkeyMessage());
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(0x105u, posted[0].wParam);
  EXPECT_EQ(0, posted[0].lParam);

  // The function of each line, and what it says.
  const char* reader = "GetTouchpadEventCode";
  const char* entry = "wWinMain";
  // "size : 4" comes from the first query of a REG_DWORD. "0x5" and "0x05" are the same value,
  // printed with %x and %02x.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {entry, "TRC ENTER wWinMain"},
      {entry, "INF FindWindow with classname(QelHost), wndname(QelHost Window)"},
      {reader, "TRC ENTER GetTouchpadEventCode"},
      {reader, "INF Opened key : Software\\Korvane\\GlintDecks\\UserSetting\\Touchpad"},
      {reader, "INF Reg Code value size : 4"},
      {reader, "INF Event code : 0x5"},
      {reader, "TRC LEAVE GetTouchpadEventCode"},
      {entry, "INF Get Code from registry: 0x05"},
      {entry, "INF Event code : 261"},
      {entry, "INF RegisterWindowMessage WM_AIOHOTKEY_MSG value : " + std::to_string(HotkeyMessage())},
      {entry, "INF PostMessage success"},
      {entry, "TRC LEAVE wWinMain"},
  };
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& l : run.Log()) {
    // Every line must come from PadToggle.cpp, and each is paired with the function that wrote it.
    EXPECT_EQ("PadToggle.cpp", l.file);
    got.emplace_back(l.function, support::LevelMessage(l));
  }
  EXPECT_EQ(expected, got);
}

TEST(PadToggle, EventCodeFromEitherRoot) {
  struct Case {
    const char* name;
    std::optional<DWORD> user;      // Code under HKEY_CURRENT_USER (nullopt: no key)
    std::optional<DWORD> machine;   // Code under HKEY_LOCAL_MACHINE (nullopt: no key)
    DWORD wParam;
  };
  // ORing never clears bits: 0x105 stays 0x105 and 0xFFFFFFFF stays as it is. With both keys
  // present the per-user one wins, 2 | 0x100 = 0x102.
  const Case cases[] = {
      {"per-user code", 0x2A, std::nullopt, 0x12A},
      {"bit 0x100 already set", 0x105, std::nullopt, 0x105},
      {"every bit set", 0xFFFFFFFF, std::nullopt, 0xFFFFFFFF},
      {"per-user key ahead of the machine-wide one", 2, 9, 0x102},
      {"machine-wide key when the per-user one is missing", std::nullopt, 7, 0x107},
  };
  // One window serves every case, and each case expects exactly one message from Take.
  auto host = HostWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PadToggleRun run;
    if (c.user) {
      ASSERT_TRUE(run.user().SetDword(L"", L"Code", *c.user));
    }
    if (c.machine) {
      ASSERT_TRUE(run.machine().SetDword(PadToggleRun::kMachineSub, L"Code", *c.machine));
    }
    EXPECT_EQ(0u, run.Run());
    auto posted = host->Take(HotkeyMessage());
    ASSERT_EQ(1u, posted.size());
    // wParam is pointer-sized, so it is cast to DWORD before being compared with the expected
    // code.
    EXPECT_EQ(c.wParam, static_cast<DWORD>(posted[0].wParam));
    EXPECT_EQ(0, posted[0].lParam);
  }
}

TEST(PadToggle, KeysAreOpenedOnlyForReading) {
  auto host = HostWindow();
  for (bool perUser : {true, false}) {
    SCOPED_TRACE(perUser ? "per-user key" : "machine-wide key");
    PadToggleRun run;
    support::RegistrySandbox& sandbox = perUser ? run.user() : run.machine();
    const std::wstring sub = perUser ? L"" : PadToggleRun::kMachineSub;
    ASSERT_TRUE(sandbox.SetDword(sub, L"Code", 3));
    // As the machine-wide keys are for users: everybody may only read it.
    support::KeyAccessList readOnly(sandbox.root(), sandbox.Path(sub), L"D:P(A;;KR;;;WD)");
    ASSERT_TRUE(readOnly.applied());
    // A program that asked for more could not open it.
    HKEY probe = nullptr;
    // Asking for KEY_SET_VALUE as well is refused, which shows the ACL took effect. PadToggle asks
    // for KEY_READ alone and still opens the key: 3 | 0x100 = 0x103.
    ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(sandbox.root(), kTouchpad, 0, KEY_READ | KEY_SET_VALUE, &probe));

    EXPECT_EQ(0u, run.Run());
    auto posted = host->Take(HotkeyMessage());
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(0x103u, posted[0].wParam);
  }
}

// The second query passes no type and a 4-byte buffer. Bytes land little-endian in a code that
// starts at 0: {07} gives 0x107, and {01,02,03,04} gives 0x04030201 | 0x100 = 0x04030301. Five or
// eight bytes do not fit, so the read fails with E_FAIL.
TEST(PadToggle, ValueOfAnotherTypeIsReadAsItsRawBytesUpToFour) {
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
    DWORD exitCode;
    DWORD wParam;
  };
  const Case cases[] = {
      {"one byte", REG_BINARY, {0x07}, 0, 0x107},
      {"four bytes", REG_BINARY, {0x01, 0x02, 0x03, 0x04}, 0, 0x04030201 | 0x100},
      {"five bytes", REG_BINARY, {0x01, 0x02, 0x03, 0x04, 0x05}, kEFail, 0},
      {"a QWORD", REG_QWORD, {5, 0, 0, 0, 0, 0, 0, 0}, kEFail, 0},
  };
  auto host = HostWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PadToggleRun run;
    ASSERT_TRUE(run.user().SetRaw(L"", L"Code", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())));
    EXPECT_EQ(c.exitCode, run.Run());
    auto posted = host->Take(HotkeyMessage());
    if (c.exitCode == 0) {
      ASSERT_EQ(1u, posted.size());
      EXPECT_EQ(c.wParam, static_cast<DWORD>(posted[0].wParam));
    } else {
      EXPECT_TRUE(posted.empty());
      auto m = run.Messages();
      // Index 4 follows ENTER wWinMain, FindWindow, ENTER GetTouchpadEventCode and "Opened key".
      // Counting from the end, the reader's ERR comes before its LEAVE, and wWinMain's ERR comes
      // before the final LEAVE.
      ASSERT_GE(m.size(), 9u);
      EXPECT_EQ("INF Reg Code value size : " + std::to_string(c.bytes.size()), m[4]);
      EXPECT_EQ("ERR Error Code: 0x80004005", m[m.size() - 4]);
      EXPECT_EQ("ERR Error Code: 0x80004005", m[m.size() - 2]);
    }
  }
}

TEST(PadToggle, UnreadableCodeEndsWithEFailAndPostsNothing) {
  struct Case {
    const char* name;
    // Holding only "Other", the key opens, but the Code query fails.
    bool userKey;     // the per-user key exists, with another value than Code
    bool machineCode; // the machine-wide key holds a Code
    Lines reader;     // what GetTouchpadEventCode writes between its scope lines
  };
  const Case cases[] = {
      {"neither key exists", false, false, {"ERR Error Code: 0x80004005"}},
      {"the per-user key has no Code: no fall-back to the machine-wide one", true, true,
       {"INF Opened key : Software\\Korvane\\GlintDecks\\UserSetting\\Touchpad", "INF Reg Code value size : 0",
        "ERR Error Code: 0x80004005"}},
  };
  auto host = HostWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PadToggleRun run;
    if (c.userKey) {
      // The first query fails before setting size, so the log shows "size : 0". The machine-wide
      // key is only tried when the per-user key cannot be opened, so the Code there is never read.
      ASSERT_TRUE(run.user().SetDword(L"", L"Other", 5));
    }
    if (c.machineCode) {
      ASSERT_TRUE(run.machine().SetDword(PadToggleRun::kMachineSub, L"Code", 5));
    }
    EXPECT_EQ(kEFail, run.Run());
    EXPECT_TRUE(host->Take(HotkeyMessage()).empty());
    Lines expected = {"TRC ENTER wWinMain", "INF FindWindow with classname(QelHost), wndname(QelHost Window)",
                      "TRC ENTER GetTouchpadEventCode"};
    expected.insert(expected.end(), c.reader.begin(), c.reader.end());
    expected.insert(expected.end(),
                    {"TRC LEAVE GetTouchpadEventCode", "ERR Error Code: 0x80004005", "TRC LEAVE wWinMain"});
    EXPECT_EQ(expected, run.Messages());
  }
}

// A Code is set so that any failure here comes from the window lookup alone. The log shows
// GetTouchpadEventCode was never entered.
TEST(PadToggle, MissingHostWindowEndsWithEPointerBeforeTheRegistry) {
  struct Case {
    const char* name;
    const wchar_t* className;  // nullptr: no window at all
    const wchar_t* title;
  };
  const Case cases[] = {
      {"no window", nullptr, nullptr},
      {"host class with another title", L"QelHost", L"Other Window"},
      {"host title with another class", L"QelHostOther", L"QelHost Window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each case's window is destroyed before the next case creates
    // its own.
    std::unique_ptr<support::TestWindow> other;
    if (c.className) other = std::make_unique<support::TestWindow>(c.className, c.title);
    PadToggleRun run;
    ASSERT_TRUE(run.user().SetDword(L"", L"Code", 5));
    EXPECT_EQ(kEPointer, run.Run());
    if (other) {
      EXPECT_TRUE(other->Take(HotkeyMessage()).empty());
    }
    EXPECT_EQ((Lines{
                  "TRC ENTER wWinMain",
                  "INF FindWindow with classname(QelHost), wndname(QelHost Window)",
                  "ERR Error Code: 0x80004003",
                  "TRC LEAVE wWinMain",
              }),
              run.Messages());
  }
}
