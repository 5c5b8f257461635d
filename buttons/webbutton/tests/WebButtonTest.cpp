// WebButton as a process: the HID report through the scripted device, or the
// web browser, which the shell finds through its App Paths entry pointing at
// a recorder.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/FakeDevice.h"
#include "support/Files.h"
#include "support/ProgramCopy.h"
#include "support/RecorderLog.h"
#include "support/Registry.h"
#include "support/SavedKey.h"
#include "support/VerbClass.h"

namespace {

// Interface class string that the device script's "interface" line registers kDevice under, so
// that the program's device search finds the scripted device.
const char* kHidClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
// The same sub-key that QueryReportInfo builds from its user-setting path and the button name
// "Internet". Each test puts a RegistrySandbox on it, so values left by one case never reach the
// next.
const wchar_t kInternetKey[] = L"Software\\Korvane\\GlintDecks\\UserSetting\\Internet";
// The App Paths key that RegisteredBrowserPath reads. The tests write its default value to choose
// which browser the program hands to the shell.
const wchar_t kBrowserEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\iexplore.exe";

using Lines = std::vector<std::string>;

// The browser the shell starts: a recorder that the App Paths entry names.
class Browser {
 public:
  // dir_ is declared first, so it is built before saved_ takes its copy of the entry. The body
  // then names either a recorder copied as iexplore.exe or, when present is false, a path in the
  // same folder where no file lies, so the shell launch fails.
  explicit Browser(bool present = true) : saved_(HKEY_LOCAL_MACHINE, kBrowserEntry) {
    std::wstring target = present ? dir_.Copy(KBD_BIN_kbd_recorder, L"iexplore.exe") : dir_.File(L"iexplore.exe");
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBrowserEntry, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    // The size in bytes counts the terminator: (size + 1) * 2 for wide characters, so the reader
    // sees a terminated REG_SZ.
    RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                   static_cast<DWORD>((target.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  // The folder whose recorder log tells whether, and how, this browser was started.
  const std::wstring& folder() const { return dir_.path(); }
  std::wstring file() const { return dir_.File(L"iexplore.exe"); }

 private:
  // Members are destroyed in reverse, so saved_ goes before dir_ removes the recorder it named.
  support::TempDir dir_;
  support::SavedKey saved_;
};

// A recorder as the browser of the Program Files folder, in place of Wine's
// own, which is put back when the object goes.
class ProgramFilesBrowser {
 public:
  // Resolves Program Files with the same SHGetFolderPathW call and flags as BrowserPath. It
  // therefore follows a folder moved by MovedProgramFiles when built after it.
  ProgramFilesBrowser() {
    wchar_t programFiles[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles);
    folder_ = std::wstring(programFiles) + L"\\Internet Explorer";
    // The folder may already exist; a failure here is then harmless.
    CreateDirectoryW(folder_.c_str(), nullptr);
    // A copy saved by a run that did not get to put it back is kept as it is.
    if (!support::FileExists(saved())) MoveFileW(file().c_str(), saved().c_str());
    // A log left from an earlier launch would be read as one by this run.
    DeleteFileW((folder_ + L"\\recorder.log").c_str());
    // The FALSE argument lets the copy overwrite the name. installed_ records whether it worked,
    // and the tests assert it before relying on the fallback browser.
    installed_ = CopyFileW(support::WindowsPath(KBD_BIN_kbd_recorder).c_str(), file().c_str(), FALSE) != FALSE;
  }
  // Deletes the log and puts the saved browser back when there is one. Otherwise it removes the
  // recorder, leaving the folder as the constructor found it.
  ~ProgramFilesBrowser() {
    DeleteFileW((folder_ + L"\\recorder.log").c_str());
    if (support::FileExists(saved())) {
      // The recorder still holds the name, so the move must replace it.
      MoveFileExW(saved().c_str(), file().c_str(), MOVEFILE_REPLACE_EXISTING);
    } else {
      DeleteFileW(file().c_str());
    }
  }
  // A copy would restore or delete the same file a second time in its own destructor.
  ProgramFilesBrowser(const ProgramFilesBrowser&) = delete;
  ProgramFilesBrowser& operator=(const ProgramFilesBrowser&) = delete;

  bool installed() const { return installed_; }
  const std::wstring& folder() const { return folder_; }
  std::wstring file() const { return folder_ + L"\\iexplore.exe"; }

 private:
  // This name outlives a crashed run. The constructor then keeps it as the copy to put back
  // instead of overwriting it with a recorder.
  std::wstring saved() const { return folder_ + L"\\iexplore.exe.kbd-saved"; }
  std::wstring folder_;
  bool installed_ = false;
};

// The system's Program Files folder moved to another one, and put back when
// the object goes.
class MovedProgramFiles {
 public:
  // Opens the CurrentVersion key, keeps its ProgramFilesDir value in old_, and writes the new
  // folder. The return of the open is not checked, so moved() is what the caller asserts.
  explicit MovedProgramFiles(const std::wstring& folder) {
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersion, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
    // One unit less than the buffer, so the zeroed last unit stays a terminator even for a value
    // stored without one. With 261 units the read gets at most 520 bytes, which is 260 units.
    DWORD size = sizeof old_ - sizeof(wchar_t);
    // had_ decides whether the destructor writes the old value back or deletes the value it added.
    had_ = RegQueryValueExW(key_, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(old_), &size) == ERROR_SUCCESS;
    moved_ = RegSetValueExW(key_, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  // Runs before the objects built earlier are destroyed, so the real folder is back by the time
  // those use their own stored paths.
  ~MovedProgramFiles() {
    if (had_) {
      RegSetValueExW(key_, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(old_),
                     static_cast<DWORD>((wcslen(old_) + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, kValue);
    }
    RegCloseKey(key_);
  }
  MovedProgramFiles(const MovedProgramFiles&) = delete;
  MovedProgramFiles& operator=(const MovedProgramFiles&) = delete;
  bool moved() const { return moved_; }

 private:
  static constexpr wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  static constexpr wchar_t kValue[] = L"ProgramFilesDir";
  HKEY key_ = nullptr;
  // Zero-filled so that old_ is terminated after any read that fits the reduced size.
  wchar_t old_[MAX_PATH + 1] = {};
  bool had_ = false;
  bool moved_ = false;
};

// Written into the script's "hid" line in decimal by std::to_string, as 22116 and 257.
constexpr unsigned kVid = 0x5664;
constexpr unsigned kPid = 0x0101;
// The device path that all four script lines name; the "hid" and "report" lines attach to it by
// this string.
const char kDevice[] = "\\\\?\\hid#vid_5664&pid_0101#1";

// A copy of the test build with its device script.
class WebRun {
 public:
  // fake_ is built from web_.dir(), which works only because web_ is declared before fake_.
  // Swapping the two members would hand it a folder of an unbuilt object.
  WebRun(const wchar_t* binary = KBD_BIN_WebButton_test)
      : web_(binary, L"WebButton.exe"), fake_(web_.dir().File(L"device.txt")) {}

  // The button device, present, answering reports with `report` ("ok", "fail", ...).
  void Device(const std::string& report = "ok", const std::string& deviceExtra = "") {
    // One line per fact the scripted device answers: its interface, its device entry with any
    // extra words such as "opens 1", its two numbers, and how it answers reports.
    fake_.Line(std::string("interface ") + kHidClass + " " + kDevice);
    fake_.Line(std::string("device ") + kDevice + (deviceExtra.empty() ? "" : " " + deviceExtra));
    fake_.Line(std::string("hid ") + kDevice + " " + std::to_string(kVid) + " " + std::to_string(kPid));
    fake_.Line(std::string("report ") + kDevice + " " + report);
  }

  // The fake's environment goes with the run so that the test build reads this copy's device.txt.
  support::ProcessResult Run(const std::wstring& commandLine) const { return web_.Run(commandLine, fake_.Env()); }

  // The program's own lines and those of the send, without the scopes.
  Lines Steps() const {
    Lines out;
    for (const auto& l : web_.Log()) {
      if (l.function == "FindHidDevice" || support::IsScopeLine(l)) continue;
      out.push_back(support::LevelMessage(l));
    }
    return out;
  }
  // Each HidD_SetOutputReport call as "bytes/length". Report ID 2 with data 0xFF gives "02ff/2".
  std::vector<std::string> Reports() const {
    std::vector<std::string> out;
    for (auto& e : fake_.Calls("HidD_SetOutputReport")) out.push_back(e["report"] + "/" + e["length"]);
    return out;
  }
  const support::ProgramCopy& program() const { return web_; }

 private:
  support::ProgramCopy web_;
  support::FakeDevice fake_;
};

// What QueryReportInfo logs for the "Internet" button: the user-setting path joined to the button
// name.
const std::string kQueryLine = "INF Query report info from subkey : Software\\Korvane\\GlintDecks\\UserSetting\\Internet";

// The path with each backslash written as "/".
std::wstring WithSlashes(const std::wstring& path) {
  // Used by the Written cases to check that forward slashes still count as an absolute path.
  std::wstring p = path;
  std::replace(p.begin(), p.end(), L'\\', L'/');
  return p;
}

// wWinMain logs kBrowser rather than the path it started, so this line is the same whichever
// browser was taken.
std::string Started(const std::string& tail) {
  return "INF ShellExecute [iexplore.exe] with parameter [" + tail + "] successfully.";
}

}  // namespace

// Each row sets up the registry and the device, runs the test build once, and checks its log
// lines, the reports sent, and whether the browser recorder was started with the tail.
TEST(WebButton, ReportOrBrowser) {
  using Setup = void (*)(support::RegistrySandbox&);
  struct Case {
    const char* name;
    const char* report;  // the device's answer, or null for no device
    const char* deviceExtra;
    Setup values;
    std::wstring tail;
    std::vector<std::string> reports;  // what reached the device
    Lines steps;
    bool browser;
  };
  // Both values are wider than a byte: 0x0102 and 0x01FF are masked by QueryReportInfo to 2 and
  // 255.
  auto both = [](support::RegistrySandbox& r) {
    r.SetDword(L"", L"ReportID", 0x0102);
    r.SetDword(L"", L"ReportDATA", 0x01FF);
  };
  const Case cases[] = {
      {"no device: no registry read, the browser with the tail", nullptr, "", both, L"a \"b c\"  d", {},
       {"ERR HID Device is not found.", Started("a \"b c\"  d")}, true},
      {"device and both values: one report of the low bytes, no browser", "ok", "", both, L"x", {"02ff/2"},
       {"INF HID Device is Found.", kQueryLine, "INF Report ID : 2 Data : 255", "INF CreateFile successful",
        "INF HidD_SetOutputReport", "INF Call HID Driver successfully. "},
       false},
      {"ReportID as the text \"4\": its first byte; one-byte ReportDATA", "ok", "",
       [](support::RegistrySandbox& r) {
         // Stored as text, its first byte is the character "4", 0x34, so the log shows 52 and the
         // report starts 0x34.
         r.SetString(L"", L"ReportID", L"4");
         BYTE one = 0x09;
         // A one-byte binary value is read as 9, giving the report "3409/2" together with ID 52.
         r.SetRaw(L"", L"ReportDATA", REG_BINARY, &one, 1);
       },
       L"", {"3409/2"},
       {"INF HID Device is Found.", kQueryLine, "INF Report ID : 52 Data : 9", "INF CreateFile successful",
        "INF HidD_SetOutputReport", "INF Call HID Driver successfully. "},
       false},
      {"ReportDATA missing: no report, the browser", "ok", "",
       [](support::RegistrySandbox& r) { r.SetDword(L"", L"ReportID", 4); }, L"", {},
       {"INF HID Device is Found.", kQueryLine, "ERR Error Code: 0x80004005", Started("")}, true},
      {"ReportID of 8 bytes is a failed read, never cut to its low bytes", "ok", "",
       [](support::RegistrySandbox& r) {
         // An 8-byte value fails ReadRegNumber, so QueryReportInfo returns E_FAIL and the browser
         // starts instead.
         ULONGLONG id = 4;
         r.SetRaw(L"", L"ReportID", REG_QWORD, &id, sizeof id);
         r.SetDword(L"", L"ReportDATA", 1);
       },
       L"--new", {}, {"INF HID Device is Found.", kQueryLine, "ERR Error Code: 0x80004005", Started("--new")}, true},
      {"no Internet sub-key", "ok", "", nullptr, L"", {},
       {"INF HID Device is Found.", kQueryLine, "ERR Error Code: 0x80004005", Started("")}, true},
      {"report refused: the browser after it", "fail", "", both, L"http://example.test/?a=1&b=2", {"02ff/2"},
       {"INF HID Device is Found.", kQueryLine, "INF Report ID : 2 Data : 255", "INF CreateFile successful",
        "INF HidD_SetOutputReport", "ERR Error Code: 0x80004005", "ERR Call HID Drvier failure",
        Started("http://example.test/?a=1&b=2")},
       true},
      {"device gone between search and send", "ok", "opens 1", both, L"", {},
       {"INF HID Device is Found.", kQueryLine, "INF Report ID : 2 Data : 255", "ERR Error Code: 0x80004003",
        "ERR Call HID Drvier failure", Started("")},
       true},
  };
  // Every case gets a fresh sandbox, browser entry and program copy, so no value, log or script
  // line carries over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::RegistrySandbox reg(HKEY_CURRENT_USER, kInternetKey);
    // A null setup writes no value; that is the case the table names as having no Internet
    // sub-key.
    if (c.values) c.values(reg);
    Browser browser;
    WebRun run;
    // Without these lines the script describes no device, so FindHidDevice fails and the registry
    // is never read.
    if (c.report) run.Device(c.report, c.deviceExtra);
    // The run is over once the browser it started has ended too.
    auto r = run.Run(c.tail.empty() ? L"WebButton.exe" : L"WebButton.exe " + c.tail);
    EXPECT_FALSE(r.timedOut);
    // Zero even when the report was refused, since the browser then started.
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_EQ(c.steps, run.Steps());
    EXPECT_EQ(c.reports, run.Reports());
    if (c.browser) {
      auto started = support::ReadRecorderLog(browser.folder());
      // Exactly one launch, so the browser was not started twice by a failed send followed by the
      // fallback.
      ASSERT_EQ(1u, started.size());
      EXPECT_EQ(browser.file(), started[0].path);
      // The tail reaches the browser verbatim, after its quoted path.
      EXPECT_EQ(L"\"" + browser.file() + L"\"" + (c.tail.empty() ? L"" : L" " + c.tail), started[0].commandLine);
      EXPECT_EQ(SW_SHOWNORMAL, started[0].showWindow);
    } else {
      // Only WebButton itself ran, because a successful send returns before any browser is sought.
      EXPECT_EQ(1u, r.processes) << "nothing was started";
      EXPECT_TRUE(support::ReadRecorderLog(browser.folder()).empty());
    }
  }
}

// The quoted name contains a space and is followed by a tab and a space. The recorder sees "one
// two" right after its own quoted path, so the separators were not passed on.
TEST(WebButton, TheQuotedProgramNameIsNotPartOfTheTail) {
  support::RegistrySandbox reg(HKEY_CURRENT_USER, kInternetKey);
  Browser browser;
  WebRun run;
  auto r = run.Run(L"\"C:\\Program Files\\Web Button.exe\"\t one two");
  EXPECT_EQ(0u, r.exitCode);
  auto started = support::ReadRecorderLog(browser.folder());
  ASSERT_EQ(1u, started.size());
  EXPECT_EQ(L"\"" + browser.file() + L"\" one two", started[0].commandLine);
  EXPECT_EQ(SW_SHOWNORMAL, started[0].showWindow);
}

// The reports are set, but the App Paths entry names a file that does not exist. The absolute path
// is still taken, ShellExecuteW fails, and only a successful send keeps the exit code at zero.
TEST(WebButton, FailsWhenNeitherTheReportNorTheBrowserWent) {
  struct Case {
    const char* name;
    bool device;
    DWORD exitCode;
    Lines last;  // the closing steps
  };
  const Case cases[] = {
      {"no device, no browser", false, 0x80004005, {"ERR HID Device is not found.", "ERR Error Code: 0x80004005"}},
      {"report sent, no browser needed", true, 0, {"INF Call HID Driver successfully. "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::RegistrySandbox reg(HKEY_CURRENT_USER, kInternetKey);
    reg.SetDword(L"", L"ReportID", 4);
    reg.SetDword(L"", L"ReportDATA", 1);
    Browser missing(false);
    WebRun run;
    if (c.device) run.Device();
    auto r = run.Run(L"WebButton.exe page");
    // static_cast<int>(E_FAIL) read back as an unsigned exit code is 0x80004005.
    EXPECT_EQ(c.exitCode, r.exitCode);
    Lines steps = run.Steps();
    ASSERT_GE(steps.size(), c.last.size());
    // Only the closing steps are compared, since the earlier lines differ between the cases.
    EXPECT_EQ(c.last, Lines(steps.end() - static_cast<long>(c.last.size()), steps.end()));
  }
}

// The shipped build has no scripted device, so its search finds none and the browser starts with
// "start".
TEST(WebButton, ShippedBuildFindsNoDeviceUnderWineAndStartsTheBrowser) {
  support::RegistrySandbox reg(HKEY_CURRENT_USER, kInternetKey);
  reg.SetDword(L"", L"ReportID", 4);
  reg.SetDword(L"", L"ReportDATA", 1);
  Browser browser;
  support::ProgramCopy web(KBD_BIN_WebButton);
  auto r = web.Run(L"WebButton.exe start");
  EXPECT_EQ(0u, r.exitCode);
  Lines messages = web.Messages();
  // Messages keeps the scope lines that Steps drops, so the first and last are wWinMain's entry
  // and exit.
  EXPECT_EQ("TRC ENTER wWinMain", messages.front());
  EXPECT_EQ("TRC LEAVE wWinMain", messages.back());
  Lines tail(messages.end() - 3, messages.end());
  EXPECT_EQ((Lines{"ERR HID Device is not found.", Started("start"), "TRC LEAVE wWinMain"}), tail);
  // Each line logged from wWinMain carries the source file name WebButton.cpp.
  for (const auto& l : web.Log()) {
    if (l.function == "wWinMain") {
      EXPECT_EQ("WebButton.cpp", l.file);
    }
  }
  auto started = support::ReadRecorderLog(browser.folder());
  ASSERT_EQ(1u, started.size());
  EXPECT_EQ(L"\"" + browser.file() + L"\" start", started[0].commandLine);
  EXPECT_EQ(SW_SHOWNORMAL, started[0].showWindow);
}

// Recorders lie beside WebButton, in its working folder and in a sub-folder of it. Each case
// checks that only the registered browser or the Program Files fallback started.
TEST(WebButtonBrowser, StartsTheBrowserByItsAbsolutePathNeverOneBesideItOrInTheWorkingFolder) {
  enum class Entry { None, Plain, Quoted, ExpandQuoted, BareName, Number, Binary, Unterminated, ExpandUnterminated,
                     DriveRelative, Written };
  using Form = std::wstring (*)(const std::wstring& path);
  struct Case {
    const char* name;
    Entry entry;         // what App Paths holds for the browser
    size_t pathChars;    // of the browser it names; 0: a short path
    // Whether RegisteredBrowserPath accepts the entry; when it refuses, BrowserPath falls back to
    // Program Files.
    bool registered;     // App Paths' browser starts, else the one of the Program Files folder
    size_t valueUnits;   // ExpandUnterminated: the value's length
    Form written;        // Written: the browser's path as the value writes it
  };
  const Case cases[] = {
      {"App Paths names the browser", Entry::Plain, 0, true},
      {"in quotes", Entry::Quoted, 0, true},
      {"with a variable to expand, in quotes", Entry::ExpandQuoted, 0, true},
      {"a path of 259 characters", Entry::Plain, 259, true},
      {"a path of 259 characters, with a variable to expand, in quotes", Entry::ExpandQuoted, 259, true},
      {"a path of 260 characters is not taken", Entry::Plain, 260, false},
      {"a bare file name is not taken", Entry::BareName, 0, false},
      {"a path relative to a drive's current folder is not taken", Entry::DriveRelative, 0, false},
      {"a drive path written with \"/\"", Entry::Written, 0, true, 0, WithSlashes},
      {"a drive letter in lower case", Entry::Written, 0, true, 0,
       [](const std::wstring& path) { return static_cast<wchar_t>(path[0] | 0x20) + path.substr(1); }},
      {"the long-path form \"\\\\?\\\"", Entry::Written, 0, true, 0,
       [](const std::wstring& path) { return L"\\\\?\\" + path; }},
      {"the long-path form written with \"/\"", Entry::Written, 0, true, 0,
       [](const std::wstring& path) { return L"//?/" + WithSlashes(path); }},
      {"a digit in place of the drive letter is not taken", Entry::Written, 0, false, 0,
       [](const std::wstring& path) { return L"1" + path.substr(1); }},
      {"a sign between the letters' ranges in place of the drive letter is not taken", Entry::Written, 0, false, 0,
       [](const std::wstring& path) { return L"_" + path.substr(1); }},
      {"the start of a UNC path alone is not taken", Entry::Written, 0, false, 0,
       [](const std::wstring&) { return std::wstring(L"\\\\"); }},
      {"the start of a UNC path alone, written with \"/\", is not taken", Entry::Written, 0, false, 0,
       [](const std::wstring&) { return std::wstring(L"//"); }},
      {"a quote at the end alone is not taken", Entry::Written, 0, false, 0,
       [](const std::wstring& path) { return path + L"\""; }},
      {"a quote at the start alone is not taken", Entry::Written, 0, false, 0,
       [](const std::wstring& path) { return L"\"" + path; }},
      {"two quotes with nothing between are not taken", Entry::Written, 0, false, 0,
       [](const std::wstring&) { return std::wstring(L"\"\""); }},
      {"a path from the root of the current drive is not taken", Entry::Written, 0, false, 0,
       [](const std::wstring& path) { return path.substr(2); }},
      {"a quote inside the path is not taken", Entry::Written, 0, false, 0,
       [](const std::wstring& path) {
         // Puts a quote before the file name and one at the end. The value then does not start
         // with a quote, is not unwrapped, and IsAbsolutePath finds the quote.
         size_t file = path.rfind(L'\\') + 1;
         return path.substr(0, file) + L"\"" + path.substr(file) + L"\"";
       }},
      {"a path that starts at the working folder is not taken", Entry::Written, 0, false, 0,
       [](const std::wstring&) { return std::wstring(L".\\iexplore.exe"); }},
      // Letter, letter, backslash: relative all the same.
      {"a path relative to the working folder is not taken", Entry::Written, 0, false, 0,
       [](const std::wstring&) { return std::wstring(L"ie\\iexplore.exe"); }},
      {"a number is not taken", Entry::Number, 0, false},
      {"the path as binary data is not taken", Entry::Binary, 0, false},
      // Without its terminator, a value is read as the text when the
      // terminator still fits its slot of 520 units.
      {"the path stored without its terminator", Entry::Unterminated, 0, true},
      {"519 units without a terminator, that expand to the path", Entry::ExpandUnterminated, 0, true, 519},
      {"520 units without a terminator do not fit", Entry::ExpandUnterminated, 0, false, 520},
      {"no App Paths entry", Entry::None, 0, false},
  };
  // Each case builds its own entry, fallback browser, decoys and program copy.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wine's own entry is put back once the sandbox has removed the test's.
    support::SavedKey saved(HKEY_LOCAL_MACHINE, kBrowserEntry);
    // Declared after saved, so the sandbox is destroyed first and the saved entry is written
    // afterwards.
    support::RegistrySandbox entry(HKEY_LOCAL_MACHINE, kBrowserEntry);
    support::RegistrySandbox reg(HKEY_CURRENT_USER, kInternetKey);
    // The fallback is in place in every case, so a refused entry still leads to exactly one
    // launch.
    ProgramFilesBrowser programFiles;
    ASSERT_TRUE(programFiles.installed());
    // The browser App Paths names, and stand-ins beside WebButton, in its working folder and below it.
    support::TempDir registeredDir;
    // For the length cases the path is exactly pathChars long. RegisteredBrowserPath keeps 259
    // characters and refuses 260, since the length must stay below MAX_PATH.
    std::wstring registered = c.pathChars ? support::PathOfLength(registeredDir.path(), c.pathChars, true)
                                          : registeredDir.File(L"iexplore.exe");
    if (c.pathChars) {
      ASSERT_EQ(c.pathChars, registered.size());
    }
    // The long-path prefix lets the copy reach a 260-character path that a plain path could not
    // name.
    ASSERT_TRUE(CopyFileW(support::WindowsPath(KBD_BIN_kbd_recorder).c_str(), (L"\\\\?\\" + registered).c_str(),
                          FALSE));
    // The recorder writes its log into this folder, so it is where the launch is looked for.
    const std::wstring registeredFolder = registered.substr(0, registered.rfind(L'\\'));
    support::ProgramCopy web(KBD_BIN_WebButton);
    // Decoys that a relative or bare name could resolve to, beside the program and in or below the
    // working folder.
    web.dir().Copy(support::WindowsPath(KBD_BIN_kbd_recorder), L"iexplore.exe");
    support::TempDir work;
    work.Copy(support::WindowsPath(KBD_BIN_kbd_recorder), L"iexplore.exe");
    const std::wstring workSub = work.File(L"ie");
    ASSERT_TRUE(CreateDirectoryW(workSub.c_str(), nullptr));
    work.Copy(support::WindowsPath(KBD_BIN_kbd_recorder), L"ie\\iexplore.exe");

    // Extra environment for the child, read there by ExpandEnvironmentStringsW.
    std::map<std::wstring, std::wstring> env;
    // The browser's path as the shell is handed it.
    std::wstring handed = registered;
    switch (c.entry) {
      case Entry::None:
        break;
      case Entry::Plain:
        ASSERT_TRUE(entry.SetString(L"", L"", registered));
        break;
      case Entry::Quoted:
        ASSERT_TRUE(entry.SetString(L"", L"", L"\"" + registered + L"\""));
        break;
      case Entry::ExpandQuoted:
        // Expands to the registered folder, so the stored value is shorter than the path it gives.
        env[L"KBD_BROWSER_DIR"] = registeredFolder;
        ASSERT_TRUE(entry.SetString(L"", L"", L"\"%KBD_BROWSER_DIR%" + registered.substr(registeredFolder.size()) + L"\"",
                                    REG_EXPAND_SZ));
        break;
      case Entry::BareName:
        ASSERT_TRUE(entry.SetString(L"", L"", L"iexplore.exe"));
        break;
      case Entry::DriveRelative:
        // The working folder is the current one of its drive.
        ASSERT_EQ(L':', work.path()[1]);
        // Gives a value like "C:iexplore.exe". Its third character is not a slash, so it is
        // refused even though it would resolve in the working folder.
        ASSERT_TRUE(entry.SetString(L"", L"", work.path().substr(0, 2) + L"iexplore.exe"));
        break;
      case Entry::Written:
        // The working folder is on the browser's drive, where a rooted path would lead.
        ASSERT_EQ(0, _wcsnicmp(work.path().c_str(), registered.c_str(), 2));
        // The shell is handed this form, which the expected command line then shows unchanged.
        handed = c.written(registered);
        ASSERT_TRUE(entry.SetString(L"", L"", handed));
        break;
      case Entry::Number:
        // A DWORD fails the REG_SZ or REG_EXPAND_SZ type check before any text is looked at.
        ASSERT_TRUE(entry.SetDword(L"", L"", 1));
        break;
      case Entry::Binary:
        // The bytes spell the path, but REG_BINARY fails the same type check.
        ASSERT_TRUE(entry.SetRaw(L"", L"", REG_BINARY, registered.c_str(),
                                 static_cast<DWORD>((registered.size() + 1) * sizeof(wchar_t))));
        break;
      case Entry::Unterminated:
        ASSERT_TRUE(entry.SetUnterminated(L"", L"", registered));
        break;
      case Entry::ExpandUnterminated: {
        // "%<name>%\iexplore.exe", the name as long as the value needs.
        std::wstring file = registered.substr(registeredFolder.size());
        // Pads the name so that "%", the name, "%" and the file add up to valueUnits. The file
        // "\iexplore.exe" has 13 units, so 519 gives 500 V's: 2 + 504 + 13 = 519.
        std::wstring variable = L"KBD_" + std::wstring(c.valueUnits - 2 - file.size() - 4, L'V');
        env[variable] = registeredFolder;
        std::wstring value = L"%" + variable + L"%" + file;
        ASSERT_EQ(c.valueUnits, value.size());
        ASSERT_TRUE(entry.SetUnterminated(L"", L"", value, REG_EXPAND_SZ));
        break;
      }
    }

    // The working folder is where the decoys lie, and the tail holds a quoted part that must
    // arrive intact.
    auto r = support::RunProcess({web.exe(), L"WebButton.exe page \"one two\"", work.path(), env});
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    // One browser only: neither the fallback nor a decoy started beside the chosen one.
    EXPECT_EQ(2u, r.processes) << "WebButton and one browser";
    const std::wstring expected = c.registered ? registered : programFiles.file();
    auto started = support::ReadRecorderLog(c.registered ? registeredFolder : programFiles.folder());
    ASSERT_EQ(1u, started.size());
    // Wine names the started file with backslashes, its drive letter as it was given.
    EXPECT_EQ(0, _wcsicmp(expected.c_str(), started[0].path.c_str())) << support::Utf8(started[0].path);
    // A registered browser shows the value as it was written, slashes or prefix included. The
    // fallback shows the path BrowserPath formatted.
    EXPECT_EQ(L"\"" + (c.registered ? handed : expected) + L"\" page \"one two\"", started[0].commandLine);
    EXPECT_EQ(SW_SHOWNORMAL, started[0].showWindow);
    // The browser not chosen, and each decoy, have left no log.
    EXPECT_TRUE(support::ReadRecorderLog(c.registered ? programFiles.folder() : registeredFolder).empty());
    EXPECT_TRUE(support::ReadRecorderLog(web.dir().path()).empty()) << "the stand-in beside WebButton";
    EXPECT_TRUE(support::ReadRecorderLog(work.path()).empty()) << "the stand-in in the working folder";
    EXPECT_TRUE(support::ReadRecorderLog(workSub).empty()) << "the stand-in below the working folder";
    // The log names the browser as it always did.
    Lines steps = web.Steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(Started("page \"one two\""), steps.back());
    // The prefix lets the delete reach the 260-character path as well.
    support::DeleteTree(L"\\\\?\\" + registeredDir.path());
  }
}

// An absolute path is the browser's, on any drive from A to Z in either case,
// and so is a UNC path of three characters: the shell is handed it as it
// stands, and where no browser lies there, no other is started.
TEST(WebButtonBrowser, AnAbsolutePathIsHandedToTheShellEvenWhereNoBrowserLies) {
  // Each is absolute: drive letters at both ends of the ranges, a forward-slash form, and a
  // three-character UNC start. BrowserPath returns the path without trying the fallback,
  // ShellExecuteW finds nothing there, and the run exits with E_FAIL.
  for (const wchar_t* path : {L"A:\\nowhere\\iexplore.exe", L"Z:\\nowhere\\iexplore.exe",
                              L"a:\\nowhere\\iexplore.exe", L"z:/nowhere/iexplore.exe", L"\\\\x"}) {
    SCOPED_TRACE(support::Utf8(path));
    support::SavedKey saved(HKEY_LOCAL_MACHINE, kBrowserEntry);
    support::RegistrySandbox entry(HKEY_LOCAL_MACHINE, kBrowserEntry);
    support::RegistrySandbox reg(HKEY_CURRENT_USER, kInternetKey);
    ProgramFilesBrowser programFiles;
    ASSERT_TRUE(programFiles.installed());
    ASSERT_TRUE(entry.SetString(L"", L"", path));
    support::ProgramCopy web(KBD_BIN_WebButton);
    auto r = web.Run(L"WebButton.exe page");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0x80004005u, r.exitCode);
    // No fallback was started after the registered path failed.
    EXPECT_TRUE(support::ReadRecorderLog(programFiles.folder()).empty());
  }
}

// Without an App Paths entry the browser is the one of the Program Files
// folder as the system has it now, also where it was moved.
TEST(WebButtonBrowser, FallsBackToTheProgramFilesFolderWhereverItIsNow) {
  // With the entry sandboxed and given no value, RegisteredBrowserPath refuses it, and only the
  // Program Files fallback is left.
  support::SavedKey saved(HKEY_LOCAL_MACHINE, kBrowserEntry);
  support::RegistrySandbox entry(HKEY_LOCAL_MACHINE, kBrowserEntry);
  support::RegistrySandbox reg(HKEY_CURRENT_USER, kInternetKey);
  // A recorder in the folder as it was before the move, which must stay unused.
  ProgramFilesBrowser usual;
  ASSERT_TRUE(usual.installed());
  support::TempDir elsewhere;
  // Built before programFiles, so it is destroyed after it and the folder value is put back last.
  MovedProgramFiles move(elsewhere.path());
  ASSERT_TRUE(move.moved());
  ProgramFilesBrowser programFiles;
  ASSERT_TRUE(programFiles.installed());
  // The folder SHGetFolderPathW now reports follows the registry value that was just written.
  ASSERT_EQ(elsewhere.File(L"Internet Explorer"), programFiles.folder());
  support::ProgramCopy web(KBD_BIN_WebButton);
  auto r = web.Run(L"WebButton.exe page");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0u, r.exitCode);
  auto started = support::ReadRecorderLog(programFiles.folder());
  ASSERT_EQ(1u, started.size());
  EXPECT_EQ(L"\"" + programFiles.file() + L"\" page", started[0].commandLine);
  // The launch followed the moved folder, not the one the first object resolved.
  EXPECT_TRUE(support::ReadRecorderLog(usual.folder()).empty());
}

TEST(WebButtonBrowser, IsStartedWithTheFilesDefaultVerbAndShownNormally) {
  // The browser App Paths names is a document of a class whose default verb
  // is not "open": the command that ran tells the verb the shell was given.
  support::VerbClass verbs(KBD_BIN_kbd_recorder);
  // The class must be registered before the entry names one of its documents, or no verb would be
  // found.
  ASSERT_TRUE(verbs.registered());
  support::SavedKey saved(HKEY_LOCAL_MACHINE, kBrowserEntry);
  support::RegistrySandbox entry(HKEY_LOCAL_MACHINE, kBrowserEntry);
  support::RegistrySandbox reg(HKEY_CURRENT_USER, kInternetKey);
  ProgramFilesBrowser programFiles;
  ASSERT_TRUE(programFiles.installed());
  support::TempDir documents;
  // An absolute document path, so RegisteredBrowserPath accepts it and the shell opens it through
  // its class.
  std::wstring browser = verbs.Document(documents.path(), L"browser");
  ASSERT_TRUE(entry.SetString(L"", L"", browser));
  support::ProgramCopy web(KBD_BIN_WebButton);
  auto r = web.Run(L"WebButton.exe page \"one two\"");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0u, r.exitCode);
  auto started = verbs.Records();
  ASSERT_EQ(1u, started.size());
  // ShellExecuteW got no verb, so the class's default verb ran; its command prefixes "alt" before
  // the quoted document and the tail.
  EXPECT_EQ(L"alt \"" + browser + L"\" page \"one two\"", support::VerbClass::Arguments(started[0]));
  EXPECT_EQ(SW_SHOWNORMAL, started[0].showWindow);
  EXPECT_TRUE(support::ReadRecorderLog(programFiles.folder()).empty());
}
