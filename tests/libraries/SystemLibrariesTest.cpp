// The libraries that Windows does not always map from the system folder
// (hid.dll, winmm.dll) reach the shipped programs from there alone: stand-ins
// planted beside a program and in its working folder are never loaded, and
// a library is loaded only on a road that calls it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/Planted.h"
#include "support/Process.h"

namespace {

using Names = std::vector<std::wstring>;

struct Case {
  const char* name;
  const wchar_t* binary;
  const wchar_t* commandLine;  // the program's file name first
  bool plugIn;                 // `binary` is RadioKey, run by its host from "Hotkey"
  Names planted;               // stand-ins beside the program and in its working folder
  Names fromSystem;            // loaded, and from the system folder
  Names notLoaded;             // not loaded from anywhere
  bool standInsLoaded;
  DWORD exitCode;
};

bool Has(const std::vector<std::string>& loaded, const std::string& path) {
  return std::find(loaded.begin(), loaded.end(), path) != loaded.end();
}

bool AnyNamed(const std::vector<std::string>& loaded, const std::wstring& name) {
  std::string file = support::Utf8(name);
  for (const auto& path : loaded) {
    if (path.substr(path.find_last_of('\\') + 1) == file) return true;
  }
  return false;
}

}  // namespace

TEST(SystemLibraries, PlantedCopiesAreNeverLoaded) {
  // DiscEject stops at its single-instance guard: another instance holds it.
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 50,
                                      L"KORVANE Hotkey DiscEject.exe");
  ASSERT_NE(nullptr, mapping);
  const Case cases[] = {
      {"DeskHop finds no device", KBD_BIN_DeskHop, L"DeskHop.exe x.exe", false, {L"hid.dll"}, {L"hid.dll"}, {},
       false, 0},
      // The browser that it starts instead cannot start under the tests.
      {"WebButton finds no device", KBD_BIN_WebButton, L"WebButton.exe page", false, {L"hid.dll"}, {L"hid.dll"}, {},
       false, 0x80004005},
      // The battery key makes it the airplane-mode toggle, which searches for the button device.
      {"RadioKey off an all-in-one machine", KBD_BIN_RadioKey, L"host.exe key+ load init final free key-", true,
       {L"hid.dll"}, {L"hid.dll"}, {}, false, 0},
      {"DiscEject meets another instance", KBD_BIN_DiscEject, L"DiscEject.exe", false, {L"hid.dll", L"winmm.dll"}, {},
       {L"hid.dll", L"winmm.dll"}, false, 0xFFFFFFFE},
      {"a program importing both", KBD_BIN_planted_control, L"control.exe", false, {L"hid.dll", L"winmm.dll"}, {},
       {}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir program;
    support::TempDir work;
    std::wstring exe;
    Names folders = {program.path(), work.path()};
    if (c.plugIn) {
      exe = program.Copy(support::HostPath(KBD_BIN_radiokey_host), L"host.exe");
      ASSERT_TRUE(CreateDirectoryW(program.File(L"Hotkey").c_str(), nullptr));
      program.Copy(support::HostPath(c.binary), L"Hotkey\\RadioKey.dll");
      folders.push_back(program.File(L"Hotkey"));
    } else {
      std::wstring file(c.commandLine);
      exe = program.Copy(support::HostPath(c.binary), file.substr(0, file.find(L' ')));
    }
    // No log: the default log file is not theirs to write.
    ASSERT_TRUE(support::WriteFileBytes(program.File(L"DbgLog.ini"), "[LOG]\r\nDestination=0\r\n"));
    support::PlantedLibraries planted(KBD_BIN_kbd_planted, folders, c.planted);
    ASSERT_TRUE(planted.planted());

    support::ProcessOptions o{exe, c.commandLine, work.path()};
    o.traceLibraries = true;
    auto r = support::RunProcess(o);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(c.exitCode, r.exitCode);
    const auto& loaded = r.libraries;
    // The trace is there: every program loads kernel32.
    ASSERT_TRUE(Has(loaded, support::SystemLibraryPath(L"kernel32.dll"))) << testing::PrintToString(loaded);
    for (const auto& name : c.fromSystem) {
      EXPECT_TRUE(Has(loaded, support::SystemLibraryPath(name))) << support::Utf8(name);
    }
    for (const auto& name : c.notLoaded) {
      EXPECT_FALSE(AnyNamed(loaded, name)) << support::Utf8(name);
    }
    EXPECT_EQ(c.standInsLoaded, !planted.Loaded().empty()) << testing::PrintToString(planted.Loaded());
  }
  CloseHandle(mapping);
}
