// Uninstaller as a real process under Wine, with its "UninstallApp.ini" and
// "DbgLog.ini" beside a copy of it and its console output captured. Entries of
// the uninstall list are written by the test and removed again (lock
// registry_hklm_uninstall). The test build takes the folder "system" beside it
// for the system folder, where a recorder stands in for "MsiExec.exe"; another
// recorder of that name beside the program must never run. The test build also
// notes each start it asks the shell for. The shipped build starts the
// system's own installer.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"
#include "support/RecorderLog.h"
#include "support/Registry.h"

namespace {

const std::wstring kList = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kLines13 = "Dectecting previous version...\r\nInstall new version...\r\n";
const std::string kLines123 =
    "Dectecting previous version...\r\nUninstalling previous version...\r\nInstall new version...\r\n";
const std::string kName = "Kv Test App";
const std::wstring kNameW = L"Kv Test App";
const std::wstring kGuid1 = L"{11111111-2222-3333-4444-555555555555}";
const std::wstring kGuid2 = L"{22222222-3333-4444-5555-666666666666}";

using Lines = std::vector<std::string>;

struct Value {
  std::wstring text;
  DWORD type = REG_SZ;
  bool terminated = true;  // stored with its terminating zero
  bool halfTerminated = false;  // ... or with the first of its two bytes only
};

struct Entry {
  std::wstring key;  // below the uninstall list
  std::optional<Value> displayName;
  std::optional<Value> uninstallString;
};

// Entries of the uninstall list that are gone again when the object goes.
class FakeEntries {
 public:
  explicit FakeEntries(const std::vector<Entry>& entries) {
    for (const auto& e : entries) {
      auto key = std::make_unique<support::RegistrySandbox>(HKEY_LOCAL_MACHINE, kList + L"\\" + e.key);
      EXPECT_TRUE(key->CreateKey());
      Set(*key, L"DisplayName", e.displayName);
      Set(*key, L"UninstallString", e.uninstallString);
      keys_.push_back(std::move(key));
    }
  }

 private:
  static void Set(support::RegistrySandbox& key, const wchar_t* name, const std::optional<Value>& v) {
    if (!v) return;
    DWORD bytes = static_cast<DWORD>((v->text.size() + (v->terminated ? 1 : 0)) * sizeof(wchar_t) +
                                     (v->halfTerminated ? 1 : 0));
    EXPECT_TRUE(key.SetRaw(L"", name, v->type, v->text.c_str(), bytes));
  }

  std::vector<std::unique_ptr<support::RegistrySandbox>> keys_;
};

std::string Ini(const std::string& body) { return "[UninstallApp]\r\n" + body; }

enum class Build { Shipped, Test };

// What stands in for the system's installer in the test build's system folder.
enum class StandIn { Recorder, Holding, None };

struct Outcome {
  support::ProcessResult process;
  std::vector<std::string> rawLog;
  Lines log;                // "LVL function: message"
  std::vector<support::RecorderEntry> installerRuns;  // of the stand-in for the system's installer
  std::vector<support::RecorderEntry> decoyRuns;      // of the "MsiExec.exe" beside the program
  Lines shellStarts;        // the test build's starts through the shell
  std::string holdingLog;   // "installer.log" of the holding stand-in
  std::wstring folder;      // where the copy ran (gone afterwards)
};

// Runs a copy of the program with `ini` as its "UninstallApp.ini" (none when
// absent), a recorder as "MsiExec.exe" beside it and `standIn` in the test
// build's stand-in for the system folder; `prepare` is given the folder first.
Outcome RunUninstaller(Build build, const std::optional<std::string>& ini, StandIn standIn = StandIn::Recorder,
                       const std::function<void(const std::wstring& folder)>& prepare = {}) {
  support::TempDir dir;
  std::wstring exe =
      dir.Copy(support::HostPath(build == Build::Shipped ? KBD_BIN_Uninstaller : KBD_BIN_Uninstaller_test));
  dir.Copy(support::HostPath(KBD_BIN_kbd_recorder), L"MsiExec.exe");
  EXPECT_TRUE(CreateDirectoryW(dir.File(L"system").c_str(), nullptr));
  if (standIn == StandIn::Recorder) dir.Copy(support::HostPath(KBD_BIN_kbd_recorder), L"system\\MsiExec.exe");
  if (standIn == StandIn::Holding) dir.Copy(support::HostPath(KBD_BIN_holding_installer), L"system\\MsiExec.exe");
  EXPECT_TRUE(support::WriteLogSettings(dir.File(L"DbgLog.ini"), dir.File(L"log.txt")));
  if (ini) {
    EXPECT_TRUE(support::WriteFileBytes(dir.File(L"UninstallApp.ini"), *ini));
  }
  if (prepare) prepare(dir.path());
  Outcome o;
  o.folder = dir.path();
  o.process = support::RunProcess({exe, support::QuoteArg(exe), dir.path()});
  o.rawLog = support::ReadLogLines(dir.File(L"log.txt"));
  for (const auto& l : support::ParseLogLines(o.rawLog)) o.log.push_back(l.level + " " + l.function + ": " + l.message);
  o.installerRuns = support::ReadRecorderLog(dir.File(L"system"));
  o.decoyRuns = support::ReadRecorderLog(dir.path());
  o.shellStarts = support::Split(support::ReadFileBytes(dir.File(L"shellstart.txt")), "\r\n");
  o.holdingLog = support::ReadFileBytes(dir.File(L"system\\installer.log"));
  return o;
}

// The start that the test build asks the shell for: the structure's size, the
// mask (SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI), no owner window, the
// verb "open", the installer by its full path, the parameters, no working
// folder, SW_SHOWNORMAL.
std::string ShellStart(const std::wstring& folder, const std::wstring& parameters) {
  return std::to_string(sizeof(SHELLEXECUTEINFOW)) + "\t0x440\tnull\topen\t" +
         support::Utf8(folder + L"\\system\\MsiExec.exe") + "\t" + support::Utf8(parameters) + "\tnull\t1";
}

// The parameters of a recorded run: its command line without the program.
std::string Parameters(const support::RecorderEntry& run) {
  std::string command = support::Utf8(run.commandLine);
  size_t end = command[0] == '"' ? command.find('"', 1) + 1 : command.find(' ');
  return command.substr(std::min(end + 1, command.size()));
}

size_t Count(const Lines& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Whether `expected` appear in `lines` in this order (others may lie between).
bool InOrder(const Lines& expected, const Lines& lines) {
  auto it = lines.begin();
  for (const auto& e : expected) {
    it = std::find(it, lines.end(), e);
    if (it == lines.end()) return false;
    ++it;
  }
  return true;
}

Lines ErrLines(const Lines& lines) {
  Lines out;
  for (const auto& l : lines)
    if (l.rfind("ERR ", 0) == 0) out.push_back(l);
  return out;
}

// The entries in the order the program meets them.
std::vector<std::wstring> ListOrder() { return support::SubKeys(HKEY_LOCAL_MACHINE, kList); }

size_t PositionOf(const std::wstring& key) {
  auto order = ListOrder();
  return static_cast<size_t>(std::find(order.begin(), order.end(), key) - order.begin());
}

}  // namespace

TEST(Uninstaller, RunsTheInstallerWithTheEntrysOwnSwitches) {
  struct Case {
    const char* name;
    std::string appName;  // as it stands in the file
    std::vector<Entry> entries;
    std::optional<std::wstring> parameters;  // of the installer's run; none: not run
  };
  const std::wstring x1 = L"MsiExec.exe /X" + kGuid1;
  const Case cases[] = {
      {"exact name", kName, {{L"KvTest-A", Value{kNameW}, Value{x1}}}, L"/X" + kGuid1 + L" /qn reboot=suppress"},
      {"quoted name", "\"" + kName + "\"", {{L"KvTest-A", Value{kNameW}, Value{x1}}},
       L"/X" + kGuid1 + L" /qn reboot=suppress"},
      {"other case", "kv test app", {{L"KvTest-A", Value{kNameW}, Value{x1}}}, std::nullopt},
      {"trailing blank", "\"" + kName + " \"", {{L"KvTest-A", Value{kNameW}, Value{x1}}}, std::nullopt},
      {"part of the name", "Kv Test", {{L"KvTest-A", Value{kNameW}, Value{x1}}}, std::nullopt},
      {"no switch", kName, {{L"KvTest-A", Value{kNameW}, Value{L"C:\\KvTest\\remove.exe"}}},
       L"C:\\KvTest\\remove.exe /qn reboot=suppress"},
      {"two switches", kName,
       {{L"KvTest-A", Value{kNameW}, Value{L"MsiExec.exe /I" + kGuid1 + L" /L*v C:\\kv.log"}}},
       L"/I" + kGuid1 + L" /L*v C:\\kv.log /qn reboot=suppress"},
      {"stored without zeros", kName,
       {{L"KvTest-A", Value{kNameW, REG_SZ, false}, Value{x1, REG_SZ, false}}},
       L"/X" + kGuid1 + L" /qn reboot=suppress"},
      // An odd number of bytes (of a type that the registry takes as it is): the
      // half character is read and dropped.
      {"odd size", kName,
       {{L"KvTest-A", Value{kNameW}, Value{x1, REG_BINARY, false, true}}},
       L"/X" + kGuid1 + L" /qn reboot=suppress"},
      {"not expanded", "%KvTestName%",
       {{L"KvTest-A", Value{L"%KvTestName%", REG_EXPAND_SZ}, Value{x1 + L" DIR=%ProgramFiles%", REG_EXPAND_SZ}}},
       L"/X" + kGuid1 + L" DIR=%ProgramFiles% /qn reboot=suppress"},
      {"first match without UninstallString", kName,
       {{L"KvTest-A", Value{kNameW}, std::nullopt}, {L"KvTest-B", Value{kNameW}, Value{L"MsiExec /X" + kGuid2}}},
       L"/X" + kGuid2 + L" /qn reboot=suppress"},
      // Its name is the longest in the list: the name buffer holds it and its terminator.
      {"matching entry with the longest name", kName, {{L"KvTest-" + std::wstring(240, L'L'), Value{kNameW}, Value{x1}}},
       L"/X" + kGuid1 + L" /qn reboot=suppress"},
      {"entry without DisplayName first", kName,
       {{L"KvTest-A", std::nullopt, Value{L"MsiExec /X" + kGuid2}}, {L"KvTest-B", Value{kNameW}, Value{x1}}},
       L"/X" + kGuid1 + L" /qn reboot=suppress"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEntries entries(c.entries);
    if (c.entries.size() == 2) {
      ASSERT_LT(PositionOf(L"KvTest-A"), PositionOf(L"KvTest-B"));
    }
    Outcome o = RunUninstaller(Build::Test, Ini("AppName=" + c.appName + "\r\n"));
    ASSERT_TRUE(o.process.started);
    EXPECT_EQ(0u, o.process.exitCode);
    EXPECT_EQ(0u, o.decoyRuns.size());
    if (!c.parameters) {
      EXPECT_EQ(kLines13, o.process.out);
      EXPECT_EQ(0u, o.installerRuns.size());
      EXPECT_EQ(Lines{}, o.shellStarts);
      continue;
    }
    EXPECT_EQ(kLines123, o.process.out);
    EXPECT_EQ(Lines{ShellStart(o.folder, *c.parameters)}, o.shellStarts);
    ASSERT_EQ(1u, o.installerRuns.size());
    EXPECT_EQ(support::Utf8(*c.parameters), Parameters(o.installerRuns[0]));
    EXPECT_EQ(o.folder + L"\\system\\MsiExec.exe", o.installerRuns[0].path);
    const Entry& match = c.entries.back();
    EXPECT_TRUE(InOrder({"INF UninstallApp: Find the APP: " + support::Utf8(match.displayName->text),
                         "INF UninstallApp: Find the UninstallString: " + support::Utf8(match.uninstallString->text)},
                        o.log));
  }
}

TEST(Uninstaller, LogsEachStepWithTheThreadPrefix) {
  FakeEntries entries({{L"KvTest-A", std::nullopt, Value{L"MsiExec /X" + kGuid2}},
                       {L"KvTest-B", Value{kNameW}, Value{L"MsiExec.exe /X" + kGuid1}}});
  const size_t before = PositionOf(L"KvTest-B");
  Outcome o = RunUninstaller(Build::Test, Ini("AppName=" + kName + "\r\n"));
  EXPECT_EQ(kLines123, o.process.out);

  // Every line carries the one thread's prefix.
  ASSERT_FALSE(o.rawLog.empty());
  const std::string prefix = o.rawLog[0].substr(0, o.rawLog[0].find("] ") + 2);
  EXPECT_TRUE(std::regex_match(prefix, std::regex(R"( \[TID: \d+\] )"))) << prefix;
  for (const auto& l : o.rawLog) EXPECT_EQ(0u, l.rfind(prefix, 0)) << l;
  EXPECT_EQ(o.rawLog.size(), o.log.size());

  const Lines expected = {
      "TRC UninstallApp: ENTER UninstallApp",
      "INF UninstallApp: RegQueryInfoKey return value: 0",
      // The entry without a DisplayName.
      "TRC GetUninstallStr: ENTER GetUninstallStr",
      "TRC GetValueEx: ENTER GetValueEx",
      "TRC GetValueEx: pszName = DisplayName",
      "ERR GetValueEx: Error Code: 0x80070002",
      "TRC GetValueEx: LEAVE GetValueEx",
      "ERR GetUninstallStr: Error Code: 0x80070002",
      "TRC GetUninstallStr: LEAVE GetUninstallStr",
      "INF UninstallApp: Have not found a right sub-key.",
      // The match.
      "TRC GetUninstallStr: ENTER GetUninstallStr",
      "TRC GetValueEx: ENTER GetValueEx",
      "TRC GetValueEx: pszName = DisplayName",
      "TRC GetValueEx: LEAVE GetValueEx",
      "TRC GetValueEx: ENTER GetValueEx",
      "TRC GetValueEx: pszName = UninstallString",
      "TRC GetValueEx: LEAVE GetValueEx",
      "TRC GetUninstallStr: LEAVE GetUninstallStr",
      "INF UninstallApp: Find the APP: " + kName,
      "INF UninstallApp: Find the UninstallString: MsiExec.exe /X" + support::Utf8(kGuid1),
      "TRC UninstallApp: LEAVE UninstallApp",
  };
  EXPECT_TRUE(InOrder(expected, o.log));
  // One "not found" per entry met before the match, and no other failure.
  EXPECT_EQ(before, Count(o.log, "INF UninstallApp: Have not found a right sub-key."));
  if (before == 1) {
    EXPECT_EQ(expected, o.log);
  }
}

TEST(Uninstaller, OnlyTheFirstOfTwoMatchingEntriesIsRemoved) {
  FakeEntries entries({{L"KvTest-1", Value{kNameW}, Value{L"MsiExec.exe /X" + kGuid1}},
                       {L"KvTest-2", Value{kNameW}, Value{L"MsiExec.exe /X" + kGuid2}}});
  const std::wstring first = PositionOf(L"KvTest-1") < PositionOf(L"KvTest-2") ? kGuid1 : kGuid2;
  Outcome o = RunUninstaller(Build::Test, Ini("AppName=" + kName + "\r\n"));
  EXPECT_EQ(0u, o.process.exitCode);
  EXPECT_EQ(kLines123, o.process.out);
  ASSERT_EQ(1u, o.installerRuns.size());
  EXPECT_EQ("/X" + support::Utf8(first) + " /qn reboot=suppress", Parameters(o.installerRuns[0]));
}

TEST(Uninstaller, NoMatchingEntryRunsNothing) {
  {
    FakeEntries entries({{L"KvTest-A", Value{L"Kv Other App"}, Value{L"MsiExec.exe /X" + kGuid1}},
                         {L"KvTest-B", Value{L""}, Value{L"MsiExec.exe /X" + kGuid2}}});
    const size_t all = ListOrder().size();
    Outcome o = RunUninstaller(Build::Test, Ini("AppName=" + kName + "\r\n"));
    EXPECT_EQ(0u, o.process.exitCode);
    EXPECT_EQ(kLines13, o.process.out);
    EXPECT_EQ(0u, o.installerRuns.size());
    EXPECT_EQ(all, Count(o.log, "INF UninstallApp: Have not found a right sub-key."));
    ASSERT_FALSE(o.log.empty());
    EXPECT_EQ("TRC UninstallApp: LEAVE UninstallApp", o.log.back());
  }
  // Without entries of the test's own: in a fresh prefix the list is empty and
  // no entry is examined at all.
  const size_t all = ListOrder().size();
  Outcome o = RunUninstaller(Build::Test, Ini("AppName=" + kName + "\r\n"));
  EXPECT_EQ(kLines13, o.process.out);
  EXPECT_TRUE(InOrder({"INF UninstallApp: RegQueryInfoKey return value: 0"}, o.log));
  EXPECT_EQ(all, Count(o.log, "INF UninstallApp: Have not found a right sub-key."));
  EXPECT_EQ(all, Count(o.log, "TRC GetUninstallStr: ENTER GetUninstallStr"));
}

TEST(Uninstaller, UnreadableOrEmptyNameEndsBeforeTheScan) {
  FakeEntries entries({{L"KvTest-A", Value{L""}, Value{L"MsiExec.exe /X" + kGuid1}},
                       {L"KvTest-B", Value{L"", REG_SZ, false}, Value{L"MsiExec.exe /X" + kGuid2}}});
  const Lines notOpen = {"ERR UninstallApp: ASSERT( iniStorage.IsOpen() )", "ERR UninstallApp:  GetLastError *",
                         "ERR UninstallApp: Error Code: 0x80004005"};
  const Lines readFails = {"ERR UninstallApp: Error Code: 0x80004005"};
  const Lines emptyName = {"ERR UninstallApp: Error Code: 0x80070057"};
  struct Case {
    const char* name;
    std::optional<std::string> ini;
    Lines errors;
  };
  const Case cases[] = {
      {"no file", std::nullopt, notOpen},
      {"other section", "[Other]\r\nAppName=" + kName + "\r\n", notOpen},
      {"only a section below", "[UninstallApp\\Sub]\r\nAppName=" + kName + "\r\n", readFails},
      {"no AppName", Ini("Name=" + kName + "\r\n"), readFails},
      // An empty name would match the nameless entries: nothing is removed.
      {"empty AppName", Ini("AppName=\r\n"), emptyName},
      {"quoted empty AppName", Ini("AppName=\"\"\r\n"), emptyName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunUninstaller(Build::Test, c.ini);
    EXPECT_EQ(0u, o.process.exitCode);
    EXPECT_EQ(kLines13, o.process.out);
    EXPECT_EQ(0u, o.installerRuns.size());
    Lines errors = ErrLines(o.log);
    // The last error's number is the platform's.
    for (auto& e : errors) e = std::regex_replace(e, std::regex(R"(GetLastError -?\d+$)"), "GetLastError *");
    EXPECT_EQ(c.errors, errors);
    const Lines scope = {"TRC UninstallApp: ENTER UninstallApp", "TRC UninstallApp: LEAVE UninstallApp"};
    ASSERT_FALSE(o.log.empty());
    EXPECT_EQ(scope.front(), o.log.front());
    EXPECT_EQ(scope.back(), o.log.back());
    EXPECT_EQ(c.errors.size() + 2, o.log.size());  // no scan
  }
}

TEST(Uninstaller, WaitsForTheInstallerWithoutTimeLimit) {
  FakeEntries entries({{L"KvTest-A", Value{kNameW}, Value{L"MsiExec.exe /X" + kGuid1}}});
  support::TempDir dir;
  std::wstring exe = dir.Copy(support::HostPath(KBD_BIN_Uninstaller_test));
  ASSERT_TRUE(CreateDirectoryW(dir.File(L"system").c_str(), nullptr));
  dir.Copy(support::HostPath(KBD_BIN_holding_installer), L"system\\MsiExec.exe");
  ASSERT_TRUE(support::WriteFileBytes(dir.File(L"UninstallApp.ini"), Ini("AppName=" + kName + "\r\n")));
  ASSERT_TRUE(support::WriteFileBytes(dir.File(L"system\\hold"), ""));

  support::ChildProcess child;
  ASSERT_TRUE(child.Start({exe, support::QuoteArg(exe), dir.path()}));
  for (int i = 0; i < 400 && !support::FileExists(dir.File(L"system\\installer.log")); ++i) Sleep(50);
  ASSERT_TRUE(support::FileExists(dir.File(L"system\\installer.log")));
  // The installer is running: the program waits for it, past any limit that
  // a wait might plausibly be given (3 or 5 seconds, say), and its setup has
  // seen the lines so far.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(child.handle(), 10000));
  EXPECT_FALSE(support::FileExists(dir.File(L"system\\done")));
  EXPECT_EQ("Dectecting previous version...\r\nUninstalling previous version...\r\n", child.OutputSoFar());

  ASSERT_TRUE(DeleteFileW(dir.File(L"system\\hold").c_str()));
  support::ProcessResult r = child.Wait(60000);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0u, r.exitCode);
  EXPECT_EQ(kLines123, r.out);
  EXPECT_TRUE(support::FileExists(dir.File(L"system\\done")));  // it ended before the program did
}

// As the installer itself sees it: its quoted path and the parameters, shown
// normally.
TEST(Uninstaller, StartsTheInstallerThroughTheShellShownNormally) {
  FakeEntries entries({{L"KvTest-A", Value{kNameW}, Value{L"MsiExec.exe /X" + kGuid1}}});
  Outcome o = RunUninstaller(Build::Test, Ini("AppName=" + kName + "\r\n"), StandIn::Holding);
  EXPECT_EQ(0u, o.process.exitCode);
  EXPECT_EQ(kLines123, o.process.out);
  const std::wstring parameters = L"/X" + kGuid1 + L" /qn reboot=suppress";
  EXPECT_EQ(Lines{ShellStart(o.folder, parameters)}, o.shellStarts);
  const std::string installer = support::Utf8(o.folder + L"\\system\\MsiExec.exe");
  char startup[64];
  snprintf(startup, sizeof startup, "startup 0x%x %d", STARTF_USESHOWWINDOW, SW_SHOWNORMAL);
  EXPECT_EQ((Lines{"\"" + installer + "\" " + support::Utf8(parameters), startup}), support::OutputLines(o.holdingLog));
  EXPECT_EQ(Lines{}, ErrLines(o.log));
}

// The quiet switches follow the entry's own on one command line. Where those
// leave a quotation mark open, by the C run-time's rules for backslashes and
// doubled marks, the quiet switches would be part of their last argument:
// nothing is started then.
TEST(Uninstaller, SwitchesThatLeaveAQuoteOpenStartNothing) {
  struct Case {
    const wchar_t* uninstallString;  // "{G}" stands for the product code
    bool starts;
  };
  const Case cases[] = {
      {LR"(MsiExec.exe /X"{G}")", true},
      {LR"(MsiExec.exe /X"{G}" "C:\x)", false},
      {LR"(MsiExec.exe /X{G} INSTALLDIR="C:\Program Files\Kv" LOG="C:\kv.log")", true},
      {LR"(MsiExec.exe /X{G} "a" "b)", false},
      // A backslash before a mark makes it a plain mark, two make one backslash.
      {LR"(MsiExec.exe /X{G} DIR="C:\Kv\")", false},
      {LR"(MsiExec.exe /X{G} DIR="C:\Kv\\")", true},
      {LR"(MsiExec.exe /X{G} DIR="C:\Kv\\\")", false},
      {LR"(MsiExec.exe /X{G} NOTE=\"x)", true},
      {LR"(MsiExec.exe /X{G} NOTE=\\"x)", false},
      {LR"(MsiExec.exe /X{G} NOTE=\\\"x)", true},
      {LR"(MsiExec.exe /X{G} DIR=C:\Kv\)", true},
      // Within quotes a doubled mark is a plain one.
      {LR"(MsiExec.exe /X{G} NOTE="a ""b"" c")", true},
      {LR"(MsiExec.exe /X{G} NOTE="a"")", false},
      {LR"(MsiExec.exe /X{G} NOTE="")", true},
      {LR"(MsiExec.exe /X{G} NOTE=""")", false},
      {LR"(MsiExec.exe /X{G} NOTE="""")", true},
      // Only the switches reach the installer: a mark left open before them counts for nothing.
      {LR"("C:\Windows\System32\MsiExec.exe /X{G})", true},
      {LR"("C:\Windows\System32\MsiExec.exe /X"{G})", false},
      // Without a switch the whole text is passed.
      {LR"("C:\Kv\remove.exe" -q)", true},
      {LR"("C:\Kv\remove.exe)", false},
  };
  for (const auto& c : cases) {
    std::wstring text = c.uninstallString;
    if (size_t at = text.find(L"{G}"); at != std::wstring::npos) text.replace(at, 3, kGuid1);
    SCOPED_TRACE(support::Utf8(text));
    FakeEntries entries({{L"KvTest-A", Value{kNameW}, Value{text}}});
    Outcome o = RunUninstaller(Build::Test, Ini("AppName=" + kName + "\r\n"));
    EXPECT_EQ(0u, o.process.exitCode);
    EXPECT_EQ(kLines123, o.process.out);
    EXPECT_EQ(0u, o.decoyRuns.size());
    ASSERT_FALSE(o.log.empty());
    EXPECT_EQ("TRC UninstallApp: LEAVE UninstallApp", o.log.back());
    const size_t slash = text.find(L'/');
    const std::wstring parameters = (slash == std::wstring::npos ? text : text.substr(slash)) + L" /qn reboot=suppress";
    if (c.starts) {
      EXPECT_EQ(Lines{}, ErrLines(o.log));
      EXPECT_EQ(Lines{ShellStart(o.folder, parameters)}, o.shellStarts);
      ASSERT_EQ(1u, o.installerRuns.size());
      EXPECT_EQ(support::Utf8(parameters), Parameters(o.installerRuns[0]));
    } else {
      EXPECT_EQ(Lines{"ERR UninstallApp: Error Code: 0x80070057"}, ErrLines(o.log));
      EXPECT_EQ(Lines{}, o.shellStarts);
      EXPECT_EQ(0u, o.installerRuns.size());
    }
  }
}

// The shell starts the installer's path in quotation marks, a blank and the
// parameters. A line of 32,766 characters (32,767 with its terminator) reaches
// the installer whole; a longer one would be cut, and is not started.
TEST(Uninstaller, OnlyACommandLineWithinThePlatformLimitStarts) {
  for (size_t over : {0u, 1u}) {
    SCOPED_TRACE(over);
    std::optional<FakeEntries> entries;
    std::wstring parameters;
    Outcome o = RunUninstaller(Build::Test, Ini("AppName=" + kName + "\r\n"), StandIn::Recorder,
                               [&](const std::wstring& folder) {
                                 const std::wstring installer = folder + L"\\system\\MsiExec.exe";
                                 const std::wstring head = L"/X" + kGuid1 + L" NOTE=";
                                 const std::wstring quiet = L" /qn reboot=suppress";
                                 const size_t fill = 32766 + over - (installer.size() + 3) - head.size() - quiet.size();
                                 parameters = head + std::wstring(fill, L'n') + quiet;
                                 const std::wstring value = L"MsiExec.exe " + head + std::wstring(fill, L'n');
                                 entries.emplace(std::vector<Entry>{{L"KvTest-A", Value{kNameW}, Value{value}}});
                               });
    EXPECT_EQ(0u, o.process.exitCode);
    EXPECT_EQ(kLines123, o.process.out);
    ASSERT_FALSE(o.log.empty());
    EXPECT_EQ("TRC UninstallApp: LEAVE UninstallApp", o.log.back());
    if (over == 0) {
      EXPECT_EQ(Lines{}, ErrLines(o.log));
      ASSERT_EQ(1u, o.installerRuns.size());
      EXPECT_EQ(32766u, o.installerRuns[0].commandLine.size());
      EXPECT_EQ(support::Utf8(parameters), Parameters(o.installerRuns[0]));
    } else {
      EXPECT_EQ(Lines{"ERR UninstallApp: Error Code: 0x800700ce"}, ErrLines(o.log));
      EXPECT_EQ(Lines{}, o.shellStarts);
      EXPECT_EQ(0u, o.installerRuns.size());
    }
  }
}

TEST(Uninstaller, InstallerThatCannotStartIsLogged) {
  FakeEntries entries({{L"KvTest-A", Value{kNameW}, Value{L"MsiExec.exe /X" + kGuid1}}});
  Outcome o = RunUninstaller(Build::Test, Ini("AppName=" + kName + "\r\n"), StandIn::None);
  EXPECT_EQ(0u, o.process.exitCode);
  EXPECT_EQ(0u, o.decoyRuns.size());
  EXPECT_EQ(kLines123, o.process.out);
  EXPECT_EQ(Lines{"ERR UninstallApp: Error Code: 0x80070002"}, ErrLines(o.log));
  ASSERT_FALSE(o.log.empty());
  EXPECT_EQ("TRC UninstallApp: LEAVE UninstallApp", o.log.back());
}

// The shipped program starts the system's installer; the product code is
// unknown, so it ends at once without doing anything. (Wine would prefer its
// own installer to the file beside the program even for the bare name: which
// path is started is shown by the test build above.)
TEST(Uninstaller, ShippedProgramStartsTheSystemInstaller) {
  FakeEntries entries({{L"KvTest-A", Value{kNameW}, Value{L"MsiExec.exe /X" + kGuid1}}});
  Outcome o = RunUninstaller(Build::Shipped, Ini("AppName=" + kName + "\r\n"));
  EXPECT_EQ(0u, o.process.exitCode);
  EXPECT_FALSE(o.process.timedOut);
  EXPECT_EQ(kLines123, o.process.out);
  EXPECT_EQ(0u, o.decoyRuns.size());
  EXPECT_EQ(Lines{}, ErrLines(o.log));
  EXPECT_TRUE(InOrder({"INF UninstallApp: Find the APP: " + kName, "TRC UninstallApp: LEAVE UninstallApp"}, o.log));
}

// The shipped program's own start of the system's installer, as that installer
// sees it: the entry's switch /y has it register the holding stand-in built as
// a library, which notes its process's command line and start and holds it
// while "hold" exists. The program waits for it before its last line.
TEST(Uninstaller, ShippedProgramWaitsForTheSystemInstallerItStartsShownNormally) {
  support::TempDir dir;
  const std::wstring library = dir.Copy(support::HostPath(KBD_BIN_holding_registration), L"holding.dll");
  const std::wstring switches = L"/y \"" + library + L"\"";
  FakeEntries entries({{L"KvTest-A", Value{kNameW}, Value{L"MsiExec.exe " + switches}}});
  const std::wstring exe = dir.Copy(support::HostPath(KBD_BIN_Uninstaller));
  ASSERT_TRUE(support::WriteFileBytes(dir.File(L"UninstallApp.ini"), Ini("AppName=" + kName + "\r\n")));
  ASSERT_TRUE(support::WriteFileBytes(dir.File(L"hold"), ""));

  support::ChildProcess child;
  ASSERT_TRUE(child.Start({exe, support::QuoteArg(exe), dir.path()}));
  for (int i = 0; i < 400 && !support::FileExists(dir.File(L"installer.log")); ++i) Sleep(50);
  ASSERT_TRUE(support::FileExists(dir.File(L"installer.log")));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(child.handle(), 2000));
  EXPECT_FALSE(support::FileExists(dir.File(L"done")));

  ASSERT_TRUE(DeleteFileW(dir.File(L"hold").c_str()));
  support::ProcessResult r = child.Wait(60000);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0u, r.exitCode);
  EXPECT_EQ(kLines123, r.out);
  EXPECT_TRUE(support::FileExists(dir.File(L"done")));

  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  const std::wstring installer = std::wstring(system, n) + L"\\MsiExec.exe";
  char startup[64];
  snprintf(startup, sizeof startup, "startup 0x%x %d", STARTF_USESHOWWINDOW, SW_SHOWNORMAL);
  EXPECT_EQ((Lines{support::Utf8(L"\"" + installer + L"\" " + switches + L" /qn reboot=suppress"), startup}),
            support::OutputLines(support::ReadFileBytes(dir.File(L"installer.log"))));
}

// With the list itself missing (it is put back afterwards).
TEST(Uninstaller, MissingUninstallListIsLogged) {
  if (!ListOrder().empty() || !support::ValueNames(HKEY_LOCAL_MACHINE, kList).empty()) {
    GTEST_SKIP() << "the prefix's uninstall list is in use";
  }
  struct PutBack {
    ~PutBack() {
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kList.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
    }
  } putBack;
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, kList.c_str()));

  Outcome o = RunUninstaller(Build::Test, Ini("AppName=" + kName + "\r\n"));
  EXPECT_EQ(0u, o.process.exitCode);
  EXPECT_EQ(kLines13, o.process.out);
  const Lines expected = {"TRC UninstallApp: ENTER UninstallApp", "INF UninstallApp: Can not open uninstall key: 2",
                          "ERR UninstallApp: Error Code: 0x80004005", "TRC UninstallApp: LEAVE UninstallApp"};
  EXPECT_EQ(expected, o.log);
}
