// ToastLink as a real process under Wine, with its "AppShortcut.ini" and
// "DbgLog.ini" beside a copy of it. The shipped program writes real shortcuts,
// read back through the shell link; the test build also notes every call on
// the link (Wine keeps no AppUserModelID in the file) and can make one fail.
// Every case writes below the Start-menu folder "Korvane": lock startmenu_korvane.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"

namespace {

const std::wstring kPrograms = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const std::wstring kFolder = kPrograms + L"\\Korvane";
const std::string kTarget = R"(C:\windows\notepad.exe)";
const std::string kTargetInIni = R"(C:\\windows\\notepad.exe)";  // backslashes doubled in the value syntax
const std::string kAppId = "Korvane.GlintDecks.Toast";

using Lines = std::vector<std::string>;
using Keys = std::vector<std::pair<std::string, std::string>>;

// "[AppShortcut]" with the keys as they stand in the file.
std::string Ini(const Keys& keys, const std::string& section = "AppShortcut") {
  std::string text = "[" + section + "]\r\n";
  for (const auto& [k, v] : keys) text += k + "=" + v + "\r\n";
  return text;
}

// The same file in UTF-16 with its byte-order mark, for names beyond ASCII.
std::string Utf16(const std::string& utf8) {
  std::wstring text = support::FromUtf8(utf8);
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return bytes;
}

Keys AllKeys(const std::string& shortcutPath, const std::string& arguments = "/n") {
  return {{"ShortcutPath", shortcutPath}, {"Target", kTargetInIni}, {"Arguments", arguments}, {"AppID", kAppId}};
}

std::string Guid(REFGUID g) {
  wchar_t buf[40];
  StringFromGUID2(g, buf, 40);
  return support::Utf8(buf);
}

std::string Hex(unsigned v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

struct Outcome {
  support::ProcessResult process;
  Lines log;    // "LVL function: message"
  Lines calls;  // the test build's journal of calls on the link
};

enum class Build { Shipped, Test };

// Runs a copy of the program with `ini` as its "AppShortcut.ini" (none when absent).
Outcome RunToastLink(Build build, const std::optional<std::string>& ini, const std::string& script = "") {
  support::TempDir dir;
  std::wstring exe = dir.Copy(support::HostPath(build == Build::Shipped ? KBD_BIN_ToastLink : KBD_BIN_ToastLink_test));
  EXPECT_TRUE(support::WriteLogSettings(dir.File(L"DbgLog.ini"), dir.File(L"log.txt")));
  if (ini) {
    EXPECT_TRUE(support::WriteFileBytes(dir.File(L"AppShortcut.ini"), *ini));
  }
  if (!script.empty()) {
    EXPECT_TRUE(support::WriteFileBytes(dir.File(L"linkscript.txt"), script));
  }

  Outcome o;
  o.process = support::RunProcess({exe, support::QuoteArg(exe), dir.path()});
  for (const auto& l : support::ParseLogLines(support::ReadLogLines(dir.File(L"log.txt"))))
    o.log.push_back(l.level + " " + l.function + ": " + l.message);
  o.calls = support::ReadLogLines(dir.File(L"linkcalls.txt"));
  return o;
}

struct LinkOnDisk {
  bool loaded = false;
  std::string target;
  std::string arguments;
};

LinkOnDisk ReadLink(const std::wstring& file) {
  LinkOnDisk out;
  HRESULT init = CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
        wchar_t buf[MAX_PATH * 2] = {};
        out.loaded = true;
        if (SUCCEEDED(link->GetPath(buf, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) {
          out.target = support::Utf8(buf);
        }
        buf[0] = L'\0';
        if (SUCCEEDED(link->GetArguments(buf, MAX_PATH * 2))) {
          out.arguments = support::Utf8(buf);
        }
      }
      persist->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return out;
}

const Lines kScopeOnly = {"INF createToastLink: ENTER createToastLink", "INF createToastLink: LEAVE createToastLink"};

// The lines of a failure inside createToastLink, reported there and by its caller.
Lines FailedInside(HRESULT hr) {
  std::string code = "Error Code: " + Hex(static_cast<unsigned>(hr));
  return {"INF createToastLink: ENTER createToastLink", "ERR createToastLink: " + code,
          "INF createToastLink: LEAVE createToastLink", "ERR DoCreateToastLink: " + code};
}

class ToastLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(support::DeleteTree(kFolder)); }
  void TearDown() override { support::DeleteTree(kFolder); }
};

}  // namespace

TEST_F(ToastLinkTest, CreatesTheShortcutWithItsTargetAndArguments) {
  struct Case {
    const char* name;
    std::string ini;
    const wchar_t* file;  // below the fixed folder
    std::string arguments;
  };
  const std::string longName = std::string(194, 'n') + ".lnk";  // the full path is 259 characters
  const Case cases[] = {
      {"sub-folder", Ini(AllKeys(R"(Tools\\notes.lnk)", R"(/a "b c")")), L"Tools\\notes.lnk", R"(/a "b c")"},
      {"quoted values", Ini(AllKeys(R"("Tools\\notes.lnk")", R"("-x \\y")")), L"Tools\\notes.lnk", R"(-x \y)"},
      {"empty arguments", Ini(AllKeys("notes.lnk", "")), L"notes.lnk", ""},
      {"no extension", Ini(AllKeys("Notes", "/n")), L"Notes", "/n"},
      {"deep folders", Ini(AllKeys(R"(A\\B\\C\\x.lnk)")), L"A\\B\\C\\x.lnk", "/n"},
      {"blanks in names", Ini(AllKeys(R"(Kv Tools\\my notes.lnk)")), L"Kv Tools\\my notes.lnk", "/n"},
      {"section in other case", Ini(AllKeys("x.lnk"), "appSHORTCUT"), L"x.lnk", "/n"},
      {"259 characters", Ini(AllKeys(longName)), nullptr, "/n"},
      // Near the device names, but files.
      {"COM0", Ini(AllKeys("COM0.lnk")), L"COM0.lnk", "/n"},
      {"superscript four", Utf16(Ini(AllKeys("LPT\u2074.lnk"))), L"LPT\u2074.lnk", "/n"},
      {"CONOUT", Ini(AllKeys("conout.lnk")), L"conout.lnk", "/n"},
      {"CONIN$ and more", Ini(AllKeys(R"(CONIN$x\\a.lnk)")), L"CONIN$x\\a.lnk", "/n"},
      {"port 10", Ini(AllKeys("COM10.lnk")), L"COM10.lnk", "/n"},
      {"port 1 and more", Ini(AllKeys(R"(lpt1x\\a.lnk)")), L"lpt1x\\a.lnk", "/n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::DeleteTree(kFolder);
    std::wstring file = kFolder + L"\\" + (c.file ? std::wstring(c.file) : support::FromUtf8(longName));
    Outcome o = RunToastLink(Build::Shipped, c.ini);
    ASSERT_TRUE(o.process.started);
    EXPECT_EQ(0u, o.process.exitCode);
    EXPECT_EQ(kScopeOnly, o.log);
    LinkOnDisk link = ReadLink(file);
    ASSERT_TRUE(link.loaded) << support::Utf8(file);
    EXPECT_EQ(kTarget, link.target);
    EXPECT_EQ(c.arguments, link.arguments);
  }
}

TEST_F(ToastLinkTest, ReplacesAnExistingShortcut) {
  ASSERT_TRUE(SHCreateDirectoryExW(nullptr, kFolder.c_str(), nullptr) == ERROR_SUCCESS);
  const std::wstring file = kFolder + L"\\notes.lnk";
  ASSERT_TRUE(support::WriteFileBytes(file, "not a shortcut"));

  Outcome o = RunToastLink(Build::Shipped, Ini(AllKeys("notes.lnk", "--fresh")));
  EXPECT_EQ(0u, o.process.exitCode);
  EXPECT_EQ(kScopeOnly, o.log);
  LinkOnDisk link = ReadLink(file);
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(kTarget, link.target);
  EXPECT_EQ("--fresh", link.arguments);
}

// What Wine leaves out of the file is seen on the link itself: the calls, their
// values and their order, and nothing else set on it.
TEST_F(ToastLinkTest, SetsTargetArgumentsAndAppUserModelIdOnTheLink) {
  Outcome o = RunToastLink(Build::Test, Ini(AllKeys(R"(Tools\\notes.lnk)", "--toast")));
  EXPECT_EQ(0u, o.process.exitCode);
  EXPECT_EQ(kScopeOnly, o.log);
  const std::string file = support::Utf8(kFolder) + R"(\Tools\notes.lnk)";
  const Lines expected = {
      "CoCreateInstance\t" + Guid(CLSID_ShellLink) + "\tno outer\t0x1\t" + Guid(IID_IShellLinkW),
      "SetPath\t" + kTarget,
      "SetArguments\t--toast",
      "QueryInterface:" + Guid(IID_IPropertyStore),
      "SetValue\t{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 5\t31\t" + kAppId,  // VT_LPWSTR
      "Commit",
      "QueryInterface:" + Guid(IID_IPersistFile),
      "Save\t" + file + "\t1",
      "Released",
  };
  EXPECT_EQ(expected, o.calls);
  EXPECT_TRUE(ReadLink(support::FromUtf8(file)).loaded);
}

TEST_F(ToastLinkTest, FirstFailingStepEndsTheChainAndIsLoggedTwice) {
  struct Case {
    std::string call;
    HRESULT hr;
    size_t callsMade;  // journal lines up to and including the failing call
  };
  const Case cases[] = {
      {"CoCreateInstance", static_cast<HRESULT>(0x80040154), 1},
      {"SetPath", E_ACCESSDENIED, 2},
      {"SetArguments", E_OUTOFMEMORY, 3},
      {"QueryInterface:" + Guid(IID_IPropertyStore), E_NOINTERFACE, 4},
      {"SetValue", static_cast<HRESULT>(0x80030005), 5},
      {"Commit", E_FAIL, 6},
      {"QueryInterface:" + Guid(IID_IPersistFile), E_NOINTERFACE, 7},
      {"Save", HRESULT_FROM_WIN32(ERROR_DISK_FULL), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    support::DeleteTree(kFolder);
    Outcome o = RunToastLink(Build::Test, Ini(AllKeys(R"(Tools\\notes.lnk)")),
                             "fail " + c.call + " " + Hex(static_cast<unsigned>(c.hr)) + "\r\n");
    EXPECT_EQ(0u, o.process.exitCode);
    EXPECT_EQ(FailedInside(c.hr), o.log);
    ASSERT_GE(o.calls.size(), c.callsMade);
    EXPECT_EQ(0u, o.calls[c.callsMade - 1].rfind(c.call, 0)) << o.calls[c.callsMade - 1];
    // Nothing after the failing call but the link's release (when it was made).
    Lines after(o.calls.begin() + static_cast<long>(c.callsMade), o.calls.end());
    EXPECT_EQ(c.callsMade == 1 ? Lines{} : Lines{"Released"}, after);
    EXPECT_FALSE(support::FileExists(kFolder + L"\\Tools\\notes.lnk"));
    EXPECT_TRUE(support::FileExists(kFolder + L"\\Tools"));  // folders made before stay
  }
}

TEST_F(ToastLinkTest, UnreadableSettingsCreateNothing) {
  const Lines notOpen = {"ERR DoCreateToastLink: ASSERT( iniStorage.IsOpen() )",
                         "ERR DoCreateToastLink: Error Code: 0x80004005"};
  const Lines readFails = {"ERR DoCreateToastLink: Error Code: 0x80004005"};
  const Keys all = AllKeys("x.lnk");
  auto without = [&](const std::string& key) {
    Keys k;
    for (const auto& kv : all)
      if (kv.first != key) k.push_back(kv);
    return Ini(k);
  };
  struct Case {
    const char* name;
    std::optional<std::string> ini;
    Lines log;
  };
  const Case cases[] = {
      {"no file", std::nullopt, notOpen},
      {"other section", Ini(all, "Other"), notOpen},
      {"only a section below", Ini(all, R"(AppShortcut\Extra)"), readFails},
      {"no ShortcutPath", without("ShortcutPath"), readFails},
      {"no Target", without("Target"), readFails},
      {"no Arguments", without("Arguments"), readFails},
      {"no AppID", without("AppID"), readFails},
      {"empty ShortcutPath", Ini(AllKeys("")), FailedInside(E_INVALIDARG)},
      {"empty Target", Ini({{"ShortcutPath", "x.lnk"}, {"Target", ""}, {"Arguments", ""}, {"AppID", kAppId}}),
       FailedInside(E_INVALIDARG)},
      {"empty AppID", Ini({{"ShortcutPath", "x.lnk"}, {"Target", kTargetInIni}, {"Arguments", ""}, {"AppID", R"("")"}}),
       FailedInside(E_INVALIDARG)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunToastLink(Build::Test, c.ini);
    EXPECT_EQ(0u, o.process.exitCode);
    EXPECT_EQ(c.log, o.log);
    EXPECT_EQ(Lines{}, o.calls);
    EXPECT_FALSE(support::FileExists(kFolder));
  }
}

// A path that would leave the fixed folder, name a device or stream, or not fit
// whole is refused before any folder or file is made.
TEST_F(ToastLinkTest, RefusesShortcutPathsOutsideTheFolder) {
  const char* const paths[] = {
      R"(..\\Startup\\evil.lnk)",        // leaves the folder
      R"(Tools\\..\\..\\evil.lnk)",
      R"(.\\x.lnk)",
      R"(\\evil.lnk)",                   // rooted
      R"(\\\\server\\share\\evil.lnk)",  // UNC
      R"(C:\\evil.lnk)",                 // drive
      "C:evil.lnk",
      "x.lnk:stream",                    // stream
      "a/b.lnk",                         // other separator
      "/evil.lnk",                       // ... rooted, UNC, drive and long-path forms with it
      "//server/share/evil.lnk",
      "C:/evil.lnk",
      "//?/C:/evil.lnk",
      R"(\\\\?\\C:\\evil.lnk)",          // long-path form
      R"(a\\\\b.lnk)",                   // empty element
      R"(Tools\\)",
      R"(Tools\notes.lnk)",              // one backslash: a line feed after unescaping
      "x?.lnk", "x*.lnk", "x<.lnk", "x>.lnk", "x|.lnk", R"('x".lnk')",
      "x.lnk?", "Tools/", "x.lnk|",                                   // ... as the last character
      "x\x01.lnk", "x\t.lnk", "x\x1F.lnk",                          // control characters as they stand
      R"("x.lnk.")", R"("x.lnk ")", "...",
      "CON", R"(Tools\\nul.lnk)", "com1.lnk", "LPT9", "aux.lnk",
      R"("NUL .lnk")", R"("COM1 .lnk")", R"("CON .lnk")", R"("LPT1 .lnk")",  // blanks before the dot
      R"("Tools\\AUX  .d\\x.lnk")",                                      // ... in a folder's name
  };
  const std::string tooLong = std::string(195, 'n') + ".lnk";  // 260 characters in all
  std::vector<std::string> all(std::begin(paths), std::end(paths));
  all.push_back(tooLong);
  // Every device name, each in one of the forms that name it, as a file or a
  // folder, in either case.
  const char* const devices[] = {
      "CON",        "PRN",        "AUX",        "NUL",
      "COM1",       "COM2",       "COM3",       "COM4",       "COM5",       "COM6",  "COM7", "COM8", "COM9",
      "LPT1",       "LPT2",       "LPT3",       "LPT4",       "LPT5",       "LPT6",  "LPT7", "LPT8", "LPT9",
      "COM\u00B9", "COM\u00B2", "COM\u00B3", "LPT\u00B9", "LPT\u00B2", "LPT\u00B3",
      "CONIN$",     "CONOUT$",
  };
  auto mixed = [](std::string t) {
    for (size_t i = 1; i < t.size(); i += 2) t[i] = support::Lower(std::string(1, t[i]))[0];
    return t;
  };
  for (size_t i = 0; i < std::size(devices); ++i) {
    const std::string d = devices[i];
    switch (i % 6) {
      case 0: all.push_back(d); break;
      case 1: all.push_back(support::Lower(d) + ".lnk"); break;
      case 2: all.push_back("\"" + d + "  .lnk\""); break;
      case 3: all.push_back(R"(Tools\\)" + mixed(d) + R"(\\x.lnk)"); break;
      case 4: all.push_back(mixed(d) + ".tar.gz"); break;
      default: all.push_back(R"(Tools\\)" + support::Lower(d) + R"( .d\\x.lnk)"); break;
    }
  }
  // The console's names once more with an extension and blanks before it.
  for (const char* p : {"conin$.lnk", "\"CONOUT$ .lnk\"", R"(CONIN$ .x\\y.lnk)", "Conout$"}) all.push_back(p);
  for (const auto& p : all) {
    SCOPED_TRACE(p);
    const bool ascii = std::all_of(p.begin(), p.end(), [](char c) { return c >= 0; });
    Outcome o = RunToastLink(Build::Test, ascii ? Ini(AllKeys(p)) : Utf16(Ini(AllKeys(p))));
    EXPECT_EQ(0u, o.process.exitCode);
    EXPECT_EQ(FailedInside(E_INVALIDARG), o.log);
    EXPECT_EQ(Lines{}, o.calls);
    EXPECT_FALSE(support::FileExists(kFolder));
  }
  EXPECT_FALSE(support::FileExists(kPrograms + L"\\Startup\\evil.lnk"));
  EXPECT_FALSE(support::FileExists(kPrograms + L"\\StartUp\\evil.lnk"));
}

TEST_F(ToastLinkTest, FolderThatCannotBeMadeOrSavedIntoIsLoggedTwice) {
  // A plain file where the fixed folder should be.
  ASSERT_TRUE(support::WriteFileBytes(kFolder, "in the way"));

  Outcome sub = RunToastLink(Build::Test, Ini(AllKeys(R"(Tools\\notes.lnk)")));
  EXPECT_EQ(0u, sub.process.exitCode);
  ASSERT_EQ(4u, sub.log.size());
  const std::string line = sub.log[1].substr(sub.log[1].find("Error Code: "));
  unsigned code = std::stoul(line.substr(14), nullptr, 16);
  EXPECT_EQ(0x80070000u, code & 0xFFFF0000u) << line;
  EXPECT_EQ(FailedInside(static_cast<HRESULT>(code)), sub.log);
  EXPECT_EQ(Lines{}, sub.calls);  // no link was made

  // The folder "exists" as that file: the save is what fails.
  Outcome top = RunToastLink(Build::Test, Ini(AllKeys("notes.lnk")));
  EXPECT_EQ(0u, top.process.exitCode);
  ASSERT_EQ(9u, top.calls.size());
  EXPECT_EQ(0u, top.calls[7].rfind("Save\t", 0));
  ASSERT_EQ(4u, top.log.size());
  EXPECT_EQ(0u, top.log[1].rfind("ERR createToastLink: Error Code: 0x8", 0)) << top.log[1];
  EXPECT_EQ("in the way", support::ReadFileBytes(kFolder));
}

// A thread already in another apartment: COM's refusal is not answered by an
// uninitialisation that would tear that apartment down.
TEST_F(ToastLinkTest, LeavesAnApartmentItDidNotEnter) {
  Outcome o = RunToastLink(Build::Test, Ini(AllKeys("notes.lnk")), "mta\r\n");
  EXPECT_EQ(0u, o.process.exitCode);
  EXPECT_EQ(kScopeOnly, o.log);
  ASSERT_FALSE(o.calls.empty());
  EXPECT_EQ("Apartment kept", o.calls.back());
  EXPECT_TRUE(ReadLink(kFolder + L"\\notes.lnk").loaded);
}
