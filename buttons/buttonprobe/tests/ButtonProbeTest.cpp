// ButtonProbe as a process: the button's settings written by the test, the
// button name as the whole command line, the answer in the exit code and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/ProgramCopy.h"
#include "support/Registry.h"

namespace {

using Lines = std::vector<std::string>;
using support::RegistrySandbox;

// Same bases as the program's, so the sandboxes write where it reads.
const wchar_t kUserSetting[] = L"Software\\Korvane\\GlintDecks\\UserSetting";
const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Logged once for each sub-key path formed under the user-setting base; the button name follows.
const std::string kRegPath = "INF Reg path : Software\\Korvane\\GlintDecks\\UserSetting\\";
// The error line for E_FAIL (0x80004005), as logged by the program's failing paths.
const std::string kFailed = "ERR Error Code: 0x80004005";

// What one run leaves behind: its exit code and the log lines from Steps(), which the cases
// compare whole or as a subsequence.
struct Outcome {
  DWORD exitCode;
  Lines steps;
  Lines entered;  // the traced operations, in order
};

// Runs a fresh copy of the program with `commandLine` as its entire command line, so no program
// name precedes the button name.
Outcome Probe(const std::wstring& commandLine) {
  support::ProgramCopy probe(KBD_BIN_ButtonProbe);
  auto r = probe.Run(commandLine);
  EXPECT_TRUE(r.started);
  Outcome o{r.exitCode, probe.Steps(), {}};
  for (const auto& m : probe.Messages()) {
    // Prefix test: "TRC ENTER " is 10 characters, so what remains is the traced function's name.
    if (m.rfind("TRC ENTER ", 0) == 0) o.entered.push_back(m.substr(10));
  }
  return o;
}

// Raw bytes of a text, optionally padded with further units.
std::vector<BYTE> TextBytes(const std::wstring& text, size_t padUnits = 0, wchar_t pad = L'x') {
  // Example: ("Dimmer", 300) gives 6 characters, a terminator and 300 'x' units, 307 units or 614
  // bytes; the text ends early but the value outgrows its slot.
  std::wstring t = text;
  t.push_back(L'\0');
  t.append(padUnits, pad);
  const auto* p = reinterpret_cast<const BYTE*>(t.data());
  return std::vector<BYTE>(p, p + t.size() * sizeof(wchar_t));
}

void SetBytes(RegistrySandbox& reg, const std::wstring& sub, const std::wstring& name, DWORD type,
              const std::vector<BYTE>& bytes) {
  reg.SetRaw(sub, name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// Whether `expected` occurs in `lines` in this order (other lines between allowed).
bool InOrder(const Lines& lines, const Lines& expected) {
  // Greedy subsequence match: `at` advances at each line equal to the next expected one; an empty
  // `expected` always matches.
  size_t at = 0;
  for (const auto& l : lines) {
    if (at < expected.size() && l == expected[at]) ++at;
  }
  return at == expected.size();
}

std::string Narrow(const std::wstring& w) { return support::Utf8(w); }

}  // namespace

// Each case writes settings, runs the program once and compares its exit code and every log line.
TEST(ButtonProbe, DecidesByTheButtonsSettings) {
  using Setup = std::function<void(RegistrySandbox&)>;
  struct Case {
    const char* name;
    std::wstring commandLine;
    Setup settings;
    DWORD exitCode;
    Lines steps;
  };
  // ProgBtn forms its sub-key path twice: once for CustomizedFlag, once for OPT2.
  const Lines progBtnHead = {"INF Button name : ProgBtn", kRegPath + "ProgBtn", "TRC ProBtn button, check illumination.",
                             kRegPath + "ProgBtn"};
  auto progBtn = [&](Lines tail) {
    Lines l = progBtnHead;
    l.insert(l.end(), tail.begin(), tail.end());
    return l;
  };
  // Flag 0, so the run gets past the customisation check and reaches OPT2.
  auto opt2 = [](std::wstring text) {
    return [text](RegistrySandbox& r) {
      r.SetDword(L"ProgBtn", L"CustomizedFlag", 0);
      r.SetString(L"ProgBtn", L"OPT2", text);
    };
  };
  // Like opt2 but stored without a terminator; "Notepad" is then 7 units, 14 bytes.
  auto opt2Unterminated = [](std::wstring text) {
    return [text](RegistrySandbox& r) {
      r.SetDword(L"ProgBtn", L"CustomizedFlag", 0);
      EXPECT_TRUE(r.SetUnterminated(L"ProgBtn", L"OPT2", text));
    };
  };
  // Flag 0 for Btn plus the case's own values, so the run reaches Type.
  auto btn = [](std::function<void(RegistrySandbox&)> more) {
    return [more](RegistrySandbox& r) {
      r.SetDword(L"Btn", L"CustomizedFlag", 0);
      more(r);
    };
  };
  const std::string illumination = "INF ProgBtn default function is illumination, common mode launch.";
  const std::string byHid = "INF ProgBtn will launch app by HID Drvier.";
  const std::string active = "INF DESKTOPFOCUS ACTIVE MODE, Focus from Metro to desktop by HID driver.";
  const Case cases[] = {
      {"customised ProgBtn: 1 without reading OPT2", L"ProgBtn",
       [](RegistrySandbox& r) {
         // The flag decides first: "Internet" would otherwise give 0.
         r.SetDword(L"ProgBtn", L"CustomizedFlag", 1);
         r.SetString(L"ProgBtn", L"OPT2", L"Internet");
       },
       1, {"INF Button name : ProgBtn", kRegPath + "ProgBtn", "INF App is customized, return for call HID driver.."}},
      {"OPT2 Internet", L"ProgBtn", opt2(L"Internet"), 0, progBtn({illumination})},
      {"OPT2 Dimmer", L"ProgBtn", opt2(L"Dimmer"), 0, progBtn({illumination})},
      {"OPT2 compares case-sensitively", L"ProgBtn", opt2(L"dimmer"), 1, progBtn({byHid})},
      {"OPT2 empty", L"ProgBtn", opt2(L""), 1, progBtn({byHid})},
      {"OPT2 of 259 characters fits", L"ProgBtn", opt2(std::wstring(259, L'A')), 1, progBtn({byHid})},
      {"OPT2 missing", L"ProgBtn", [](RegistrySandbox& r) { r.SetDword(L"ProgBtn", L"CustomizedFlag", 0); }, 0,
       progBtn({kFailed, kFailed})},
      // A text stored without its terminator is read as the text when the
      // terminator still fits its slot: 259 characters and the terminator.
      {"OPT2 \"Notepad\" of 14 bytes", L"ProgBtn", opt2Unterminated(L"Notepad"), 1, progBtn({byHid})},
      {"OPT2 \"Dimmer\" without its terminator", L"ProgBtn", opt2Unterminated(L"Dimmer"), 0, progBtn({illumination})},
      {"OPT2 \"Internet\" without its terminator", L"ProgBtn", opt2Unterminated(L"Internet"), 0,
       progBtn({illumination})},
      {"OPT2 of 259 characters without a terminator fits", L"ProgBtn", opt2Unterminated(std::wstring(259, L'A')), 1,
       progBtn({byHid})},
      {"OPT2 of 260 characters without a terminator does not fit", L"ProgBtn",
       opt2Unterminated(std::wstring(260, L'A')), 0, progBtn({kFailed, kFailed})},
      {"OPT2 of 519 bytes does not fit: its last unit is no terminator", L"ProgBtn",
       [](RegistrySandbox& r) {
         r.SetDword(L"ProgBtn", L"CustomizedFlag", 0);
         std::wstring full(260, L'A');
         // 519 bytes are 259 units and half of one; the incomplete last unit leaves no terminator
         // in the slot.
         r.SetRaw(L"ProgBtn", L"OPT2", REG_BINARY, full.data(), 519);
       },
       0, progBtn({kFailed, kFailed})},
      {"OPT2 of 260 units without a terminator does not fit", L"ProgBtn",
       [](RegistrySandbox& r) {
         r.SetDword(L"ProgBtn", L"CustomizedFlag", 0);
         std::wstring full(260, L'A');
         // 520 bytes are 260 'A' units, the whole slot with no room for a terminator.
         r.SetRaw(L"ProgBtn", L"OPT2", REG_BINARY, full.data(), 520);
       },
       0, progBtn({kFailed, kFailed})},
      {"OPT2 \"Dimmer\" in a value larger than its slot is never cut to it", L"ProgBtn",
       [](RegistrySandbox& r) {
         r.SetDword(L"ProgBtn", L"CustomizedFlag", 0);
         // The text ends after "Dimmer", but the 614-byte value is larger than the slot, so the
         // read fails instead of keeping the part that fits.
         SetBytes(r, L"ProgBtn", L"OPT2", REG_SZ, TextBytes(L"Dimmer", 300));
       },
       0, progBtn({kFailed, kFailed})},
      {"progbtn in lower case is an ordinary button of the ProgBtn sub-key", L"progbtn",
       [](RegistrySandbox& r) {
         // Registry key names ignore case, so "progbtn" reads this sub-key; the program's name
         // comparison does not, so Type 3 decides.
         r.SetDword(L"ProgBtn", L"CustomizedFlag", 0);
         r.SetString(L"ProgBtn", L"OPT2", L"Internet");
         r.SetDword(L"ProgBtn", L"Type", 3);
       },
       1, {"INF Button name : progbtn", kRegPath + "progbtn", kRegPath + "progbtn", "INF Button progbtn type : 3", active}},
      {"a program name before the button name is part of the name", L"ButtonProbe.exe ProgBtn",
       [](RegistrySandbox& r) { r.SetDword(L"ProgBtn", L"CustomizedFlag", 1); }, 0,
       {"INF Button name : ButtonProbe.exe ProgBtn", kRegPath + "ButtonProbe.exe ProgBtn", kFailed, kFailed}},
      {"no CustomizedFlag: 0 whatever the rest says", L"Btn", [](RegistrySandbox& r) { r.SetDword(L"Btn", L"Type", 3); },
       0, {"INF Button name : Btn", kRegPath + "Btn", kFailed, kFailed}},
      {"no sub-key at all", L"Btn", [](RegistrySandbox&) {}, 0, {"INF Button name : Btn", kRegPath + "Btn", kFailed, kFailed}},
      {"Type 3", L"Btn", btn([](RegistrySandbox& r) { r.SetDword(L"Btn", L"Type", 3); }), 1,
       {"INF Button name : Btn", kRegPath + "Btn", kRegPath + "Btn", "INF Button Btn type : 3", active}},
      {"Type 6", L"Btn", btn([](RegistrySandbox& r) { r.SetDword(L"Btn", L"Type", 6); }), 0,
       {"INF Button name : Btn", kRegPath + "Btn", kRegPath + "Btn", "INF Button Btn type : 6",
        "INF DESKTOPFOCUS PASSIVE MODE"}},
      {"Type 0", L"Btn", btn([](RegistrySandbox& r) { r.SetDword(L"Btn", L"Type", 0); }), 0,
       {"INF Button name : Btn", kRegPath + "Btn", kRegPath + "Btn", "INF Button Btn type : 0",
        "INF Other type except 3 or 6"}},
      {"Type -1 is shown negative", L"Btn", btn([](RegistrySandbox& r) { r.SetDword(L"Btn", L"Type", 0xFFFFFFFF); }), 0,
       {"INF Button name : Btn", kRegPath + "Btn", kRegPath + "Btn", "INF Button Btn type : -1",
        "INF Other type except 3 or 6"}},
      {"Type missing", L"Btn", btn([](RegistrySandbox&) {}), 0,
       {"INF Button name : Btn", kRegPath + "Btn", kRegPath + "Btn", kFailed, kFailed}},
      {"Type 3 in 8 bytes is a failed read, never cut to 3", L"Btn",
       btn([](RegistrySandbox& r) {
         // A REG_QWORD is 8 bytes, more than the number slot, so the read fails.
         ULONGLONG three = 3;
         r.SetRaw(L"Btn", L"Type", REG_QWORD, &three, sizeof three);
       }),
       0, {"INF Button name : Btn", kRegPath + "Btn", kRegPath + "Btn", kFailed, kFailed}},
      {"CustomizedFlag as the text \"1\" reads 0x31: not customised", L"Btn",
       [](RegistrySandbox& r) {
         // The REG_SZ "1" holds the bytes 31 00 00 00, read as the number 0x31; not 1, so Type 6
         // decides and gives 0.
         r.SetString(L"Btn", L"CustomizedFlag", L"1");
         r.SetDword(L"Btn", L"Type", 6);
       },
       0,
       {"INF Button name : Btn", kRegPath + "Btn", kRegPath + "Btn", "INF Button Btn type : 6",
        "INF DESKTOPFOCUS PASSIVE MODE"}},
      {"CustomizedFlag 1 in 8 bytes is a failed read, never cut to 1", L"Btn",
       [](RegistrySandbox& r) {
         ULONGLONG one = 1;
         r.SetRaw(L"Btn", L"CustomizedFlag", REG_QWORD, &one, sizeof one);
       },
       0, {"INF Button name : Btn", kRegPath + "Btn", kFailed, kFailed}},
      {"CustomizedFlag as the one byte 01 reads 1", L"Btn",
       [](RegistrySandbox& r) {
         // One byte, shorter than the slot, reads as 1.
         BYTE one = 1;
         r.SetRaw(L"Btn", L"CustomizedFlag", REG_BINARY, &one, 1);
       },
       1, {"INF Button name : Btn", kRegPath + "Btn", "INF App is customized, return for call HID driver.."}},
      {"a CustomizedFlag of no bytes reads 0", L"Btn",
       [](RegistrySandbox& r) {
         // An empty value reads as 0, so Type 3 decides and gives 1.
         r.SetRaw(L"Btn", L"CustomizedFlag", REG_BINARY, nullptr, 0);
         r.SetDword(L"Btn", L"Type", 3);
       },
       1, {"INF Button name : Btn", kRegPath + "Btn", kRegPath + "Btn", "INF Button Btn type : 3", active}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case before its settings are written.
    RegistrySandbox reg(HKEY_CURRENT_USER, kUserSetting);
    c.settings(reg);
    Outcome o = Probe(c.commandLine);
    EXPECT_EQ(c.exitCode, o.exitCode);
    // Compared whole, so an extra or missing log line fails the case.
    EXPECT_EQ(c.steps, o.steps);
  }
}

// GetButtonRegInfo is entered under each wrapper that reads a value; ProgBtn reads no Type and Btn
// no OPT2.
TEST(ButtonProbe, EachOperationIsTracedUnderItsName) {
  RegistrySandbox reg(HKEY_CURRENT_USER, kUserSetting);
  reg.SetDword(L"ProgBtn", L"CustomizedFlag", 0);
  reg.SetString(L"ProgBtn", L"OPT2", L"Internet");
  reg.SetDword(L"Btn", L"CustomizedFlag", 0);
  reg.SetDword(L"Btn", L"Type", 6);
  EXPECT_EQ((Lines{"wWinMain", "GetCustomizeFlag", "GetButtonRegInfo", "CheckProgBtnDefaultFunction",
                   "GetButtonRegInfo"}),
            Probe(L"ProgBtn").entered);
  EXPECT_EQ((Lines{"wWinMain", "GetCustomizeFlag", "GetButtonRegInfo", "GetButtonType", "GetButtonRegInfo"}),
            Probe(L"Btn").entered);
}

TEST(ButtonProbe, NameLengths) {
  // The sub-key path holds at most 259 characters: 40 of base path and
  // separator, so a name of 219; the name buffer holds 259.
  struct Case {
    size_t length;
    DWORD exitCode;
    bool named;    // the name was taken
    bool regPath;  // its sub-key path was formed
  };
  // 219 fits both limits; 220 to 259 fit the name buffer but not the path, logging the name then
  // two errors; 260 and more log only wWinMain's one error.
  const Case cases[] = {
      {219, 1, true, true},
      {220, 0, true, false},
      {259, 0, true, false},
      // Longer than the name buffer: refused whole, never cut to a shorter name.
      {260, 0, false, false},
      {1000, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::wstring name(c.length, L'n');
    RegistrySandbox reg(HKEY_CURRENT_USER, kUserSetting);
    // Settings under the name, and under its first 219 characters (the longest
    // name that can have settings), which a cut name would find.
    for (size_t n : {size_t{219}, c.length}) {
      // For length 219 both writes hit the same sub-key; longer names get only the 219-character
      // one, which a cut name would find.
      if (n <= 219) reg.SetDword(name.substr(0, n), L"CustomizedFlag", 1);
    }
    Outcome o = Probe(name);
    EXPECT_EQ(c.exitCode, o.exitCode);
    Lines expected;
    if (c.named) expected.push_back("INF Button name : " + Narrow(name));
    if (c.regPath) {
      expected.push_back(kRegPath + Narrow(name));
      expected.push_back("INF App is customized, return for call HID driver..");
    } else {
      // Without a taken name only wWinMain's own error line appears; with one, the read's and
      // wWinMain's.
      expected.push_back(kFailed);
      if (c.named) expected.push_back(kFailed);
    }
    EXPECT_EQ(expected, o.steps);
    // A refused name stops inside wWinMain; any taken name reaches the flag read.
    EXPECT_EQ(c.named ? (Lines{"wWinMain", "GetCustomizeFlag", "GetButtonRegInfo"}) : Lines{"wWinMain"}, o.entered);
  }
}

namespace {

// Entries of the system's uninstall list, named so that they come first and in order.
class UninstallList {
 public:
  // `name` empty: "!kbdtest" and the entry's number.
  std::wstring Add(const std::function<void(RegistrySandbox&)>& values, std::wstring name = L"") {
    if (name.empty()) name = L"!kbdtest" + std::to_wstring(entries_.size() + 1);
    // Each entry is its own sandbox held by pointer, so growing the vector moves no sandbox and
    // every entry lives as long as the list.
    entries_.push_back(std::make_unique<RegistrySandbox>(HKEY_LOCAL_MACHINE, std::wstring(kUninstall) + L"\\" + name));
    // The entry's key exists even when `values` writes nothing into it.
    entries_.back()->CreateKey();
    values(*entries_.back());
    return name;
  }
  std::wstring Add(const std::wstring& displayName, const std::wstring& folder, const std::wstring& name = L"") {
    return Add(
        [&](RegistrySandbox& r) {
          // An empty sub-path addresses the entry's own key.
          r.SetString(L"", L"DisplayName", displayName);
          r.SetString(L"", L"InstallLocation", folder);
        },
        name);
  }

 private:
  std::vector<std::unique_ptr<RegistrySandbox>> entries_;
};

}  // namespace

TEST(ButtonProbe, WPresentationLooksForTheWirelessDisplayApplication) {
  // An empty WiDiApp.exe suffices: the program only checks that the file exists.
  support::TempDir withApp;
  support::WriteFileBytes(withApp.File(L"WiDiApp.exe"), "");
  support::TempDir otherWithApp;
  support::WriteFileBytes(otherWithApp.File(L"WiDiApp.exe"), "");
  support::TempDir withoutApp;
  // A folder below withApp whose path has `chars` characters.
  auto folderOf = [&](size_t chars) {
    // Path, backslash and padding add up to `chars`, e.g. folderOf(250) is 250 characters; `chars`
    // must exceed the path's length plus one.
    return withApp.path() + L"\\" + std::wstring(chars - withApp.path().size() - 1, L'd');
  };
  // 250 characters fit the folder slot, but with "\WiDiApp.exe" (12) they make 262.
  const std::wstring longFolder = folderOf(250);
  const std::string launch = "INF WPresentation launch WiDi by HID driver.";
  const std::string winP = "INF WPresentation is win+P function.";
  // The two lines logged once a folder is taken and the file name appended to it.
  auto found = [](const std::wstring& folder) {
    return Lines{"INF WiDi Install Path : " + Narrow(folder),
                 "INF WiDi exe file path : " + Narrow(folder) + "\\WiDiApp.exe"};
  };
  auto concat = [](Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::function<void(UninstallList&)> entries;
    DWORD exitCode;
    Lines expected;  // in this order, among the steps
    bool walked;     // whether an install folder was found
  };
  const Case cases[] = {
      {"Intel(R) WiDi with the application", [&](UninstallList& u) { u.Add(L"Intel(R) WiDi", withApp.path()); }, 1,
       concat(found(withApp.path()), {"INF WiDi existed : 1", launch}), true},
      {"the name with the registered sign", [&](UninstallList& u) { u.Add(L"Intel\u00AE Wireless Display", withApp.path()); },
       1, {"INF WiDi existed : 1", launch}, true},
      {"Intel(R) Wireless Display, folder with a closing backslash",
       [&](UninstallList& u) { u.Add(L"Intel(R) Wireless Display", withApp.path() + L"\\"); }, 1,
       {"INF WiDi exe file path : " + Narrow(withApp.path()) + "\\WiDiApp.exe", "INF WiDi existed : 1", launch}, true},
      {"a version added to the name", [&](UninstallList& u) { u.Add(L"Intel(R) WiDi 4.0", withApp.path()); }, 0,
       {"INF Uninstall reg info : " + Narrow(kUninstall) + "\\!kbdtest1", kFailed}, false},
      {"the name in lower case", [&](UninstallList& u) { u.Add(L"intel(r) widi", withApp.path()); }, 0, {kFailed}, false},
      {"the first match has an empty folder, a later one the application",
       [&](UninstallList& u) {
         // The empty folder is skipped, so the search goes on to the second entry.
         u.Add(L"Intel(R) WiDi", L"");
         u.Add(L"Intel(R) WiDi", otherWithApp.path());
       },
       1, concat(found(otherWithApp.path()), {"INF WiDi existed : 1", launch}), true},
      {"only the first match with a folder is looked at",
       [&](UninstallList& u) {
         // The first match has a folder but no application; that ends the search with 0 and the
         // second entry is never read.
         u.Add(L"Intel(R) WiDi", withoutApp.path());
         u.Add(L"Intel(R) WiDi", withApp.path());
       },
       0, concat(found(withoutApp.path()), {"INF WiDi existed : 0", winP}), true},
      {"a DisplayName larger than its slot is a miss, never cut to the name",
       [&](UninstallList& u) {
         u.Add([&](RegistrySandbox& r) {
           // The text matches but the value outgrows its slot, so this entry is a miss and the
           // next one wins.
           SetBytes(r, L"", L"DisplayName", REG_SZ, TextBytes(L"Intel(R) WiDi", 300));
           r.SetString(L"", L"InstallLocation", withApp.path());
         });
         u.Add(L"Intel(R) WiDi", otherWithApp.path());
       },
       1, concat(found(otherWithApp.path()), {launch}), true},
      {"DisplayName and InstallLocation stored without their terminators",
       [&](UninstallList& u) {
         u.Add([&](RegistrySandbox& r) {
           // Checked so the case really stores the unterminated form.
           EXPECT_TRUE(r.SetUnterminated(L"", L"DisplayName", L"Intel(R) WiDi"));
           EXPECT_TRUE(r.SetUnterminated(L"", L"InstallLocation", withApp.path()));
         });
       },
       1, concat(found(withApp.path()), {"INF WiDi existed : 1", launch}), true},
      // 259 characters without a terminator fit the folder's slot (and then
      // not the application's path); 260 do not fit it.
      {"InstallLocation of 259 characters without a terminator",
       [&](UninstallList& u) {
         u.Add([&](RegistrySandbox& r) {
           r.SetString(L"", L"DisplayName", L"Intel(R) WiDi");
           // 259 characters plus the terminator fill the slot, so the folder is taken, but
           // PathAppendW then fails and the file is never looked for.
           EXPECT_TRUE(r.SetUnterminated(L"", L"InstallLocation", folderOf(259)));
         });
       },
       0, {"INF WiDi Install Path : " + Narrow(folderOf(259)), kFailed}, true},
      {"InstallLocation of 260 characters without a terminator",
       [&](UninstallList& u) {
         u.Add([&](RegistrySandbox& r) {
           r.SetString(L"", L"DisplayName", L"Intel(R) WiDi");
           // 260 characters leave no unit for a terminator: the read fails and no folder is taken.
           EXPECT_TRUE(r.SetUnterminated(L"", L"InstallLocation", folderOf(260)));
         });
       },
       0, {kFailed}, false},
      {"a match without InstallLocation", [&](UninstallList& u) {
         // A matching name without InstallLocation is a miss.
         u.Add([&](RegistrySandbox& r) { r.SetString(L"", L"DisplayName", L"Intel(R) WiDi"); });
       },
       0, {kFailed}, false},
      {"no entry at all", [](UninstallList&) {}, 0, {kFailed}, false},
      // A folder of 250 characters fits its slot, but not with "\\WiDiApp.exe" in 259.
      {"a folder too long for the application's path",
       [&](UninstallList& u) { u.Add(L"Intel(R) WiDi", longFolder); }, 0,
       {"INF WiDi Install Path : " + Narrow(longFolder), kFailed}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistrySandbox reg(HKEY_CURRENT_USER, kUserSetting);
    // Flag 0, so every case runs the WiDi search.
    reg.SetDword(L"WPresentation", L"CustomizedFlag", 0);
    UninstallList list;
    c.entries(list);
    Outcome o = Probe(L"WPresentation");
    EXPECT_EQ(c.exitCode, o.exitCode);
    // Guards the three-line prefix comparison against reading past the end.
    ASSERT_GE(o.steps.size(), 3u);
    EXPECT_EQ((Lines{"INF Button name : WPresentation", kRegPath + "WPresentation",
                     "TRC WPresentation button, check WiDi."}),
              Lines(o.steps.begin(), o.steps.begin() + 3));
    EXPECT_TRUE(InOrder(o.steps, c.expected)) << ::testing::PrintToString(o.steps);
    bool walked = false;
    // True once any folder was taken.
    for (const auto& s : o.steps) walked = walked || s.rfind("INF WiDi Install Path : ", 0) == 0;
    EXPECT_EQ(c.walked, walked);
    // A failing case ends with wWinMain's error line.
    if (c.exitCode == 0 && c.expected.back() == kFailed) {
      EXPECT_EQ(kFailed, o.steps.back());
    }
    // The exe path line appears exactly when the case expects no failure at its end, that is when
    // PathAppendW succeeded.
    bool appended = false;
    for (const auto& s : o.steps) appended = appended || s.rfind("INF WiDi exe file path : ", 0) == 0;
    EXPECT_EQ(c.expected.back() != kFailed, appended);
  }
}

// The search runs only for a flag of 0; Type 3 and OPT2 are written to show neither is consulted.
TEST(ButtonProbe, WPresentationNeedsItsCustomizedFlagAndReadsNoTypeOrOPT2) {
  support::TempDir withApp;
  support::WriteFileBytes(withApp.File(L"WiDiApp.exe"), "");
  UninstallList list;
  list.Add(L"Intel(R) WiDi", withApp.path());
  struct Case {
    const char* name;
    bool flag;
    DWORD value;
    DWORD exitCode;
    Lines entered;
  };
  const Case cases[] = {
      {"customised: 1 without the search", true, 1, 1, {"wWinMain", "GetCustomizeFlag", "GetButtonRegInfo"}},
      {"no CustomizedFlag: 0 without the search", false, 0, 0, {"wWinMain", "GetCustomizeFlag", "GetButtonRegInfo"}},
      {"not customised: the search",
       true,
       0,
       1,
       {"wWinMain", "GetCustomizeFlag", "GetButtonRegInfo", "CheckWiDiInstall", "GetWiDiPath", "GetWiDiFolder",
        "IsWiDiApplicationExist"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistrySandbox reg(HKEY_CURRENT_USER, kUserSetting);
    reg.SetDword(L"WPresentation", L"Type", 3);
    reg.SetString(L"WPresentation", L"OPT2", L"x");
    // Without the flag the read fails and the run ends with 0 before any search.
    if (c.flag) reg.SetDword(L"WPresentation", L"CustomizedFlag", c.value);
    Outcome o = Probe(L"WPresentation");
    EXPECT_EQ(c.exitCode, o.exitCode);
    // Entries of the list other than the test's may be visited before the match.
    Lines entered;
    for (const auto& e : o.entered) {
      // Keeps one of each run of consecutive GetWiDiFolder names, so the number of entries visited
      // does not matter.
      if (entered.empty() || e != "GetWiDiFolder" || entered.back() != "GetWiDiFolder") entered.push_back(e);
    }
    EXPECT_EQ(c.entered, entered);
  }
}

TEST(ButtonProbe, WPresentationSkipsAnUninstallEntryWhosePathDoesNotFit) {
  // The entry's path, the list's and its name joined by a backslash, fits 259
  // characters with a name of 207; one of 208 is skipped and the walk goes on.
  support::TempDir withApp;
  support::WriteFileBytes(withApp.File(L"WiDiApp.exe"), "");
  support::TempDir later;
  support::WriteFileBytes(later.File(L"WiDiApp.exe"), "");
  // 207: 51 + 1 + 207 = 259 characters; 208 would make 260 and fail to format.
  for (size_t nameChars : {size_t{207}, size_t{208}}) {
    SCOPED_TRACE(nameChars);
    RegistrySandbox reg(HKEY_CURRENT_USER, kUserSetting);
    reg.SetDword(L"WPresentation", L"CustomizedFlag", 0);
    UninstallList list;
    // "!kbdtesta" is 9 characters, padded with 'a' to exactly `nameChars`.
    std::wstring name = list.Add(L"Intel(R) WiDi", withApp.path(), L"!kbdtesta" + std::wstring(nameChars - 9, L'a'));
    // A second entry with the application, reached when the first is skipped.
    list.Add(L"Intel(R) WiDi", later.path(), L"!kbdtestb");
    ASSERT_EQ(nameChars, name.size());
    Outcome o = Probe(L"WPresentation");
    // 1 either way: an entry whose path cannot be formed is skipped, not fatal.
    EXPECT_EQ(1u, o.exitCode);
    bool fits = nameChars == 207;
    std::string visited = "INF Uninstall reg info : " + Narrow(kUninstall) + "\\" + Narrow(name);
    // The entry's path is logged only when it was formed.
    EXPECT_EQ(fits, std::find(o.steps.begin(), o.steps.end(), visited) != o.steps.end());
    // The first entry's folder is taken when its path fits, the second's otherwise.
    EXPECT_TRUE(InOrder(o.steps, {"INF WiDi Install Path : " + Narrow(fits ? withApp.path() : later.path())}))
        << ::testing::PrintToString(o.steps);
  }
}
