// Where the hub looks for plug-ins when its host lies in a deep folder, and
// where a plug-in's own imports come from.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HubFixture.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Planted.h"
#include "support/Process.h"

using namespace hubtest;

namespace {

// The part of a plug-in's path below the deep folder is 18 characters, so a folder of joined - 18
// characters gives a full path of exactly joined characters.
const wchar_t kJoinedTail[] = L"\\Hotkey\\PadKey.dll";

// A folder whose path has exactly `length` characters, made below `root`.
std::wstring MakeFolder(const std::wstring& root, size_t length) {
  // Grows the path from root by segments of a backslash and letters. Root must be shorter than
  // length; otherwise it comes back unchanged and the caller's size check fails.
  std::wstring folder = root;
  while (folder.size() < length) {
    size_t room = length - folder.size();
    // While more than 60 characters remain, each segment adds 51; the last one takes exactly what
    // is left. Example: a root of 40 and a length of 241 add 51 three times to reach 193, then
    // room 48 gives 47 letters plus the backslash, ending at 241.
    size_t segment = room > 60 ? 50 : room - 1;
    folder += L"\\" + std::wstring(segment, static_cast<wchar_t>(L'a' + folder.size() % 26));
    EXPECT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
  }
  return folder;
}

class HubPaths : public HubTest {};

TEST_F(HubPaths, PluginPathThatWouldBeCutLoadsNothing) {
  SetFuncList(L"Touchpad");
  SetToasts({0, 0, 0, 0, 0, 0, 0});
  // MAX_PATH is 260 characters including the terminating NUL, so 259 is the longest plug-in path
  // that fits; paths of 260 and 261 must be refused rather than cut.
  struct Case {
    size_t joined;  // characters of the plug-in's full path
    bool loads;
  } cases[] = {{259, true}, {260, false}, {261, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined);
    support::TempDir root;
    // Example: joined 260 gives a folder of 242 characters.
    std::wstring folder = MakeFolder(root.path(), c.joined - wcslen(kJoinedTail));
    ASSERT_EQ(c.joined, (folder + kJoinedTail).size());
    const std::wstring longFolder = L"\\\\?\\" + folder;
    ASSERT_TRUE(CopyFileW(support::HostPath(KBD_BIN_hubprobe).c_str(), (longFolder + L"\\hubprobe.exe").c_str(), FALSE));
    ASSERT_TRUE(CreateDirectoryW((longFolder + L"\\Hotkey").c_str(), nullptr));
    // The plug-in, and files named as the cut paths would name them.
    const std::wstring fake = support::HostPath(KBD_BIN_fake_hotkey_full);
    // A path cut to 259 characters would drop one letter at 260 (PadKey.dl) and two at 261
    // (PadKey.d). Planting both files makes a cut load show up as an attach in the trace.
    for (const wchar_t* name : {L"PadKey.dll", L"PadKey.dl", L"PadKey.d"}) {
      ASSERT_TRUE(CopyFileW(fake.c_str(), (longFolder + L"\\Hotkey\\" + name).c_str(), FALSE));
    }
    const std::wstring log = folder + L"\\log.txt";
    ASSERT_TRUE(support::WriteLogSettings(longFolder + L"\\DbgLog.ini", log, 3));
    const std::wstring trace = root.File(L"trace.txt");

    // The host is started from the deep folder by its plain path, and the working folder is root,
    // not the folder that holds Hotkey.
    auto run = support::RunProcess({folder + L"\\hubprobe.exe",
                                    L"hubprobe.exe " + support::QuoteArg(HubDllPath()),
                                    root.path(),
                                    {{L"FAKEKEY_TRACE", trace}}});
    ASSERT_TRUE(run.started);
    // hubprobe exits with the feature count: 1 when PadKey loads, 0 when it is refused.
    EXPECT_EQ(c.loads ? 1u : 0u, run.exitCode) << run.out;
    auto loaded = support::ReadLogLines(trace);
    EXPECT_EQ(c.loads ? 1u : 0u, std::count(loaded.begin(), loaded.end(), std::string("PadKey attach")));
    auto lines = support::ReadLogLines(L"\\\\?\\" + log);
    if (c.loads) {
      EXPECT_TRUE(support::HasLogLine(lines, "INF", "Dll Path:" + support::Utf8(folder + kJoinedTail)));
    } else {
      bool refused = false;
      for (const support::LogLine& l : support::ParseLogLines(lines)) {
        // No line may log a Dll Path when the path is refused; rfind at position 0 returns 0 only
        // for a message that starts with it.
        EXPECT_NE(0u, l.message.rfind("Dll Path:", 0)) << l.message;
        refused = refused || (l.function == "CFunItem::LoadLib" && l.message == "Error Code: 0x800700ce");
      }
      EXPECT_TRUE(refused);
    }
    support::DeleteTree(L"\\\\?\\" + root.path());
  }
}

TEST_F(HubPaths, APluginsImportsComeFromItsFolderTheHostsOrTheSystemNeverTheWorkingFolderOrPath) {
  SetFuncList(L"Touchpad");
  SetToasts({0, 0, 0, 0, 0, 0, 0});
  // These are bit flags, so one case can plant the import in several folders while loadedFrom
  // names exactly one.
  enum Folder { kHotkey = 1, kHost = 2, kWork = 4, kOnPath = 8 };
  struct Case {
    const char* name;
    int plantedIn;  // the folders that hold the plug-in's import
    int loadedFrom;  // the one it is loaded from; 0: the plug-in does not load
  } cases[] = {
      {"beside the plug-in, in the working folder and on PATH", kHotkey | kWork | kOnPath, kHotkey},
      {"beside the host, in the working folder and on PATH", kHost | kWork | kOnPath, kHost},
      {"only in the working folder and on PATH", kWork | kOnPath, 0},
  };
  const wchar_t kImport[] = L"kbd_planted.dll";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir host;
    support::TempDir work;
    support::TempDir onPath;
    const std::wstring exe = host.Copy(support::HostPath(KBD_BIN_hubprobe), L"hubprobe.exe");
    ASSERT_TRUE(CreateDirectoryW(host.File(L"Hotkey").c_str(), nullptr));
    host.Copy(support::HostPath(KBD_BIN_fake_hotkey_imports), L"Hotkey\\PadKey.dll");
    ASSERT_TRUE(support::WriteLogSettings(host.File(L"DbgLog.ini"), host.File(L"log.txt"), 3));
    const std::pair<int, std::wstring> folders[] = {
        {kHotkey, host.File(L"Hotkey")}, {kHost, host.path()}, {kWork, work.path()}, {kOnPath, onPath.path()}};
    std::vector<std::wstring> planted;
    std::wstring expected;
    for (const auto& [folder, path] : folders) {
      if (c.plantedIn & folder) planted.push_back(path);
      // In the case whose loadedFrom is 0 no folder matches, and expected stays empty.
      if (c.loadedFrom == folder) expected = path + L"\\" + kImport;
    }
    support::PlantedLibraries imports(KBD_BIN_kbd_planted, planted, {kImport});
    ASSERT_TRUE(imports.planted());
    std::vector<wchar_t> path(32767);
    DWORD n = GetEnvironmentVariableW(L"PATH", path.data(), 32767);
    // The onPath folder comes first in PATH, so a search of PATH would find the planted copy
    // before any other.
    const std::wstring searched = onPath.path() + L";" + std::wstring(path.data(), n);
    const std::wstring trace = host.File(L"trace.txt");

    auto run = support::RunProcess({exe, L"hubprobe.exe " + support::QuoteArg(HubDllPath()), work.path(),
                                    {{L"FAKEKEY_TRACE", trace}, {L"PATH", searched}}});
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    auto loaded = imports.Loaded();
    auto attached = support::ReadLogLines(trace);
    auto lines = support::ReadLogLines(host.File(L"log.txt"));
    // The load is tried in every case; only where its import comes from differs.
    EXPECT_TRUE(support::HasLogLine(lines, "INF", "Dll Path:" + support::Utf8(host.File(L"Hotkey\\PadKey.dll"))));
    if (c.loadedFrom) {
      EXPECT_EQ(1u, run.exitCode) << run.out;
      EXPECT_EQ(std::vector<std::string>{support::Utf8(expected)}, loaded);
      EXPECT_EQ(1, std::count(attached.begin(), attached.end(), std::string("PadKey attach")));
    } else {
      // Exit code 0 means no feature was kept, because PadKey did not load.
      EXPECT_EQ(0u, run.exitCode) << run.out;
      EXPECT_TRUE(loaded.empty()) << testing::PrintToString(loaded);
      EXPECT_EQ(0, std::count(attached.begin(), attached.end(), std::string("PadKey attach")));
      // The load fails on the road of a missing file.
      bool missing = false;
      for (const support::LogLine& l : support::ParseLogLines(lines)) {
        missing = missing || (l.function == "CFunItem::LoadLib" && l.message == "Error Code: 0x8007007e");
      }
      EXPECT_TRUE(missing);
    }
  }
}

}  // namespace
