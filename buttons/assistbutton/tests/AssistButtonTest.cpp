// AssistButton as a process: the two assist tools registered in App Paths by
// the test, each a recorder in a folder of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/ProgramCopy.h"
#include "support/RecorderLog.h"
#include "support/Registry.h"
#include "support/ShellCalls.h"

namespace {

using Lines = std::vector<std::string>;
using support::Utf8;

// The trailing backslash makes kAppPaths + file the same entry path the program builds with
// "%s\\%s".
const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// Logged whenever GetLaunchPath or CheckLaunchFile returns E_FAIL, and by wWinMain when no tool is
// found.
const std::string kFailed = "ERR Error Code: 0x80004005";

// One assist tool: its App Paths entry and the folder its recorder lies in.
class Tool {
 public:
  explicit Tool(const std::wstring& file) : file_(file), entry_(HKEY_LOCAL_MACHINE, kAppPaths + file) {
    // folder_ starts as the temp folder itself; MakeFolderOfLength can later move it one level
    // down.
    folder_ = dir_.path();
  }

  // Registers the tool with `Path` = `path` (default: its folder).
  void Register(const std::wstring& path) {
    entry_.SetString(L"", L"Path", path);
    // registered_ holds the text stored as Path, so formedPath can predict the path the program
    // builds, including a doubled backslash.
    registered_ = path;
  }
  void Register() { Register(folder_); }
  // Only the default value is set, so the entry exists but reading Path fails and the tool is
  // skipped.
  void RegisterWithoutPath() { entry_.SetString(L"", L"", folder_ + L"\\" + file_); }
  void RegisterRaw(DWORD type, const void* data, DWORD size) {
    entry_.SetRaw(L"", L"Path", type, data, size);
    registered_ = folder_;
  }
  // Registers `path` as a text stored without its terminator.
  void RegisterUnterminated(const std::wstring& path) {
    EXPECT_TRUE(entry_.SetUnterminated(L"", L"Path", path));
    registered_ = path;
  }

  // Puts the recorder into the folder under the tool's name.
  void Install() { dir_.Copy(KBD_BIN_kbd_recorder, file_); }
  // A folder of its own below the tool's, whose whole path has `length` characters.
  std::wstring MakeFolderOfLength(size_t length) {
    // The name is length minus the root's size minus one 'f's, so root + "\\" + name has exactly
    // `length` characters. For a 40-character root and length 259 that is 218 f's.
    folder_ = dir_.path() + L"\\" + std::wstring(length - dir_.path().size() - 1, L'f');
    CreateDirectoryW(folder_.c_str(), nullptr);
    return folder_;
  }
  void InstallInFolder() {
    CopyFileW(support::HostPath(KBD_BIN_kbd_recorder).c_str(), (folder_ + L"\\" + file_).c_str(), FALSE);
  }

  const std::wstring& folder() const { return folder_; }
  // Where the file really lies. It differs from formedPath when Path ends with a backslash.
  std::wstring launchPath() const { return folder_ + L"\\" + file_; }
  // The path as formed from the registered folder, handed to the shell as it is.
  std::wstring formedPath() const { return registered_ + L"\\" + file_; }

 private:
  std::wstring file_;
  support::TempDir dir_;
  std::wstring folder_;
  std::wstring registered_;
  support::RegistrySandbox entry_;
};

struct Fixture {
  // Declared in the order wWinMain tries them: Quillmate first.
  Tool quillmate{L"Quillmate.exe"};
  Tool halvard{L"Halvard.exe"};
};

}  // namespace

TEST(AssistButton, StartsTheFirstInstalledTool) {
  enum Started { kNone, kQuillmate, kHalvard };
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    DWORD exitCode;
    Started started;
    std::function<Lines(Fixture&)> steps;
  };
  auto path = [](const char* tool, const std::wstring& folder) {
    return std::string("INF ") + tool + " install path : " + Utf8(folder);
  };
  const Case cases[] = {
      {"both installed: only Quillmate",
       [](Fixture& f) {
         // The program returns right after the first launch, so Halvard is never looked at.
         f.quillmate.Register();
         f.quillmate.Install();
         f.halvard.Register();
         f.halvard.Install();
       },
       0, kQuillmate,
       [&](Fixture& f) { return Lines{path("Quillmate", f.quillmate.folder()), "INF Quillmate :   installed"}; }},
      {"Quillmate registered, its file missing: Halvard",
       [](Fixture& f) {
         f.quillmate.Register();
         f.halvard.Register();
         f.halvard.Install();
       },
       0, kHalvard,
       [&](Fixture& f) {
         // Error 2 is ERROR_FILE_NOT_FOUND from FindFirstFileW; the registered folder exists but
         // holds no file.
         return Lines{path("Quillmate", f.quillmate.folder()), "INF Find VUP launcher failed with error code : 2",
                      "INF Quillmate : not installed", path("Halvard", f.halvard.folder()),
                      "INF Halvard :   installed"};
       }},
      {"Quillmate's entry has no Path value",
       [](Fixture& f) {
         // GetLaunchPath fails, so no install path line appears for Quillmate before Halvard.
         f.quillmate.RegisterWithoutPath();
         f.quillmate.Install();
         f.halvard.Register();
         f.halvard.Install();
       },
       0, kHalvard,
       [&](Fixture& f) { return Lines{kFailed, path("Halvard", f.halvard.folder()), "INF Halvard :   installed"}; }},
      {"neither registered",
       [](Fixture& f) {
         f.quillmate.Install();
         f.halvard.Install();
       },
       0x80004005, kNone,
       [](Fixture&) { return Lines{kFailed, kFailed, "ERR The application is not installed correctly."}; }},
      {"Halvard's folder does not exist",
       [](Fixture& f) { f.halvard.Register(f.halvard.folder() + L"\\gone"); }, 0x80004005, kNone,
       [&](Fixture& f) {
         // Error 3 is ERROR_PATH_NOT_FOUND, since the folder itself is missing.
         return Lines{kFailed, path("Halvard", f.halvard.folder() + L"\\gone"),
                      "INF Find VUP launcher failed with error code : 3", "INF Halvard : not installed",
                      "ERR The application is not installed correctly."};
       }},
      {"Path with a closing backslash",
       [](Fixture& f) {
         // The formed path contains "\\\\Quillmate.exe", which FindFirstFileW still resolves. The
         // recorder then sees its true path but a command line with the doubled backslash.
         f.quillmate.Register(f.quillmate.folder() + L"\\");
         f.quillmate.Install();
       },
       0, kQuillmate,
       [&](Fixture& f) { return Lines{path("Quillmate", f.quillmate.folder() + L"\\"), "INF Quillmate :   installed"}; }},
      {"Path stored as binary UTF-16: the type plays no part",
       [](Fixture& f) {
         std::wstring text = f.quillmate.folder();
         // The size includes the terminator.
         f.quillmate.RegisterRaw(REG_BINARY, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
         f.quillmate.Install();
       },
       0, kQuillmate,
       [&](Fixture& f) { return Lines{path("Quillmate", f.quillmate.folder()), "INF Quillmate :   installed"}; }},
      // Without its terminator, a Path is read as the text when the
      // terminator still fits its slot: 259 characters and the terminator.
      {"Path stored without its terminator",
       [](Fixture& f) {
         f.quillmate.RegisterUnterminated(f.quillmate.folder());
         f.quillmate.Install();
       },
       0, kQuillmate,
       [&](Fixture& f) { return Lines{path("Quillmate", f.quillmate.folder()), "INF Quillmate :   installed"}; }},
      {"Path of 259 characters without its terminator: read, too long for the tool's path",
       [](Fixture& f) {
         // 259 characters plus the terminator fit the 260-unit slot. Adding "\\Quillmate.exe" (14
         // characters) gives 273, which exceeds 259, so CheckLaunchFile fails.
         f.quillmate.RegisterUnterminated(f.quillmate.MakeFolderOfLength(259));
         f.halvard.Register();
         f.halvard.Install();
       },
       0, kHalvard,
       [&](Fixture& f) {
         return Lines{path("Quillmate", f.quillmate.folder()), kFailed, path("Halvard", f.halvard.folder()),
                      "INF Halvard :   installed"};
       }},
      {"Path of 260 characters without its terminator does not fit",
       [](Fixture& f) {
         // 260 characters leave no room for a terminator, so the read fails and no install path is
         // logged.
         f.quillmate.RegisterUnterminated(f.quillmate.MakeFolderOfLength(260));
         f.halvard.Register();
         f.halvard.Install();
       },
       0, kHalvard,
       [&](Fixture& f) { return Lines{kFailed, path("Halvard", f.halvard.folder()), "INF Halvard :   installed"}; }},
      {"Path larger than its slot is a failed read, never cut",
       [](Fixture& f) {
         std::wstring text = f.quillmate.folder();
         text.push_back(L'\0');
         text.append(300, L'x');
         // The value reaches past the slot even though a NUL ends the text earlier, so the read
         // fails instead of stopping at the NUL.
         f.quillmate.RegisterRaw(REG_SZ, text.c_str(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
         f.quillmate.Install();
         f.halvard.Register();
         f.halvard.Install();
       },
       0, kHalvard,
       [&](Fixture& f) { return Lines{kFailed, path("Halvard", f.halvard.folder()), "INF Halvard :   installed"}; }},
      {"launch path of 259 characters",
       [](Fixture& f) {
         // The folder has 245 characters, and with "\\Quillmate.exe" the total is 259, within the
         // limit of kPathUnits - 1.
         f.quillmate.MakeFolderOfLength(259 - 14);
         f.quillmate.Register();
         f.quillmate.InstallInFolder();
       },
       0, kQuillmate,
       [&](Fixture& f) { return Lines{path("Quillmate", f.quillmate.folder()), "INF Quillmate :   installed"}; }},
      {"launch path of 260 characters: Halvard",
       [](Fixture& f) {
         // 246 + 14 = 260 is more than 259, so CheckLaunchFile fails before the file is searched
         // for.
         f.quillmate.MakeFolderOfLength(260 - 14);
         f.quillmate.Register();
         f.halvard.Register();
         f.halvard.Install();
       },
       0, kHalvard,
       [&](Fixture& f) {
         return Lines{path("Quillmate", f.quillmate.folder()), kFailed, path("Halvard", f.halvard.folder()),
                      "INF Halvard :   installed"};
       }},
      {"a found tool that the shell cannot start still ends with 0",
       [](Fixture& f) {
         f.quillmate.Register();
         // The file exists, so it counts as installed, and ShellExecuteW's result is ignored. The
         // run ends with 0, no second process, and Halvard untried.
         support::WriteFileBytes(f.quillmate.launchPath(), "not a program");
         f.halvard.Register();
         f.halvard.Install();
       },
       0, kNone,
       [&](Fixture& f) { return Lines{path("Quillmate", f.quillmate.folder()), "INF Quillmate :   installed"}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.setup(f);
    support::ProgramCopy assist(KBD_BIN_AssistButton);
    // The run is over once the tool it started has ended too.
    auto r = assist.Run(L"AssistButton.exe");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(c.exitCode, r.exitCode);
    EXPECT_EQ(c.steps(f), assist.Steps());
    const Tool* started = c.started == kQuillmate ? &f.quillmate : c.started == kHalvard ? &f.halvard : nullptr;
    // Counts AssistButton itself plus the tool it started, if any.
    EXPECT_EQ(started ? 2u : 1u, r.processes);
    if (started) {
      auto entries = support::ReadRecorderLog(started->folder());
      ASSERT_EQ(1u, entries.size());
      EXPECT_EQ(started->launchPath(), entries[0].path);
      // The recorder sees the formed path in quotes as its command line, while its own path is
      // launchPath.
      EXPECT_EQ(L"\"" + started->formedPath() + L"\"", entries[0].commandLine);
      EXPECT_EQ(SW_SHOW, entries[0].showWindow);
    }
    for (const Tool* t : {&f.quillmate, &f.halvard}) {
      if (t != started) {
        EXPECT_TRUE(support::ReadRecorderLog(t->folder()).empty());
      }
    }
  }
}

TEST(AssistButton, EachOperationIsTracedUnderItsName) {
  Fixture f;
  f.halvard.Register();
  f.halvard.Install();
  support::ProgramCopy assist(KBD_BIN_AssistButton);
  EXPECT_EQ(0u, assist.Run(L"AssistButton.exe").exitCode);
  Lines entered;
  for (const auto& l : assist.Log()) {
    EXPECT_EQ("AssistButton.cpp", l.file);
    if (l.message.rfind("ENTER ", 0) == 0) entered.push_back(l.message.substr(6));
  }
  // Quillmate is not registered, so its GetLaunchPath fails and only Halvard reaches
  // CheckLaunchFile.
  EXPECT_EQ((Lines{"wWinMain", "GetLaunchPath", "GetLaunchPath", "CheckLaunchFile"}), entered);
  EXPECT_EQ(1u, support::ReadRecorderLog(f.halvard.folder()).size());
}

TEST(AssistButton, HandsTheToolToTheShellAloneWithTheFilesDefaultVerb) {
  // The test build notes its shell call: Wine starts an .exe whatever the verb.
  Fixture f;
  f.quillmate.Register();
  f.quillmate.Install();
  // This build records its ShellExecuteW arguments. It is copied under the usual exe name so the
  // log lines match.
  support::ProgramCopy assist(KBD_BIN_AssistButton_test, L"AssistButton.exe");
  auto r = assist.Run(L"AssistButton.exe");
  EXPECT_EQ(0u, r.exitCode);
  auto calls = support::ReadShellCalls(assist.dir().path());
  ASSERT_EQ(1u, calls.size());
  EXPECT_FALSE(calls[0].owner);
  // "(null)" marks an argument passed as nullptr, here the verb, so the file's default verb is
  // used.
  EXPECT_EQ("(null)", calls[0].verb);
  EXPECT_EQ(Utf8(f.quillmate.formedPath()), calls[0].file);
  EXPECT_EQ("(null)", calls[0].parameters);
  EXPECT_EQ("(null)", calls[0].folder);
  EXPECT_EQ(SW_SHOW, calls[0].show);
  EXPECT_EQ(1u, support::ReadRecorderLog(f.quillmate.folder()).size());
}
