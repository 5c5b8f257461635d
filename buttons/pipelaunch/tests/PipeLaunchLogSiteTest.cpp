// Where PipeLaunch's log lines say they were written, read against the
// sources: each names a line of its own file in the function of its label,
// and the launch lines are wmain's, at the line that writes each text.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "LaunchTestKit.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/PipePeer.h"
#include "support/Process.h"
#include "support/SourceLines.h"

namespace {

const wchar_t kPipeName[] = L"\\\\.\\pipe\\KORVANE-Button-HID-Launcher-AppPath";

const std::vector<std::wstring> kFolders =
    support::SourceFolders(KBD_SOURCE_DIR, {L"buttons/pipelaunch", L"buttons/xpipe"});

// The launch lines, by a part of their message, each with the call that writes it.
const std::pair<const char*, const char*> kLaunchLines[] = {
    {",Str_CommandLine = _", "LOG_INF(L\"Str_AppName = _%s_,Str_CommandLine = _%s_\""},
    {",no command line", "LOG_INF(L\"Str_AppName = _%s_,no command line\""},
    {"Receive launch app command", "LOG_INF(L\"Receive launch app command,so ,we decide to launch it.\")"},
    {"OK LaunchProcess", "LOG_INF(L\"OK LaunchProcess\")"},
    {"FAILED LaunchProcess", "LOG_ERR(L\"FAILED LaunchProcess\")"},
};

// The call that writes a launch line; empty for any other line.
std::string LaunchCall(const support::LogLine& l) {
  for (const auto& [part, call] : kLaunchLines) {
    if (l.message.find(part) != std::string::npos) return call;
  }
  return {};
}

// The lines of one run of PipeLaunch in a folder of its own; with a server
// that hands it `request` when there is one.
std::vector<support::LogLine> RunWith(const std::string* request) {
  support::TempDir dir;
  launchkit::LaunchFolder folder(dir.File(L"launcher"), KBD_BIN_PipeLaunch, KBD_BIN_kbd_recorder);
  launchkit::SystemCalculator calculator(KBD_BIN_kbd_recorder);
  EXPECT_TRUE(calculator.installed());
  std::string text;
  if (request) {
    const std::string app = support::Utf8(folder.Stub(L"app.exe"));
    text = *request;
    for (size_t p; (p = text.find('@')) != std::string::npos;) text.replace(p, 1, app);
  }
  support::PipeServer server;
  if (request) {
    EXPECT_TRUE(server.Create(kPipeName)) << server.error();
  }
  support::ChildProcess child;
  EXPECT_TRUE(child.Start({folder.exe(), L"PipeLaunch.exe", folder.folder()}));
  if (request) {
    EXPECT_TRUE(server.WaitForClient());
    server.Write(text + std::string(1, '\0'));
    std::string reply;
    server.Read(&reply);
    server.Close();
  }
  auto r = child.Wait(30000);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0u, r.exitCode);
  return support::ParseLogLines(support::ReadLogLines(folder.log()));
}

TEST(PipeLaunchLogSites, LaunchLinesAreWmainsAtTheLineThatWritesEachText) {
  // "@" stands for the path of a program that starts.
  const std::string requests[] = {
      "\"@\" -a b",  // a program with parameters
      "\"@\"",       // a program alone
      "\"@",         // refused: a single double quote
      "@ -a",        // the shell refuses the whole text as a program
      "switch",      // keywords
      "internet.exe",
  };
  std::map<std::string, std::set<int>> sites;  // the call that writes a launch line -> the lines named
  std::set<std::string> functions;
  auto check = [&](const std::vector<support::LogLine>& log) {
    for (const support::LogLine& l : log) {
      std::string call = LaunchCall(l);
      EXPECT_TRUE(support::WrittenAt(kFolders, l, call.empty() ? "LOG_" : call));
      if (call.empty()) {
        functions.insert(l.function);
        continue;
      }
      EXPECT_EQ("wmain", l.function) << l.message;
      EXPECT_EQ("PipeLauncher.cpp", l.file) << l.message;
      sites[call].insert(l.line);
    }
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    check(RunWith(&request));
  }
  // No server: the calculator instead.
  check(RunWith(nullptr));

  // Each launch text was written, and the refusal and the shell's failure at lines of their own.
  EXPECT_EQ(5u, sites.size());
  EXPECT_EQ(2u, sites["LOG_ERR(L\"FAILED LaunchProcess\")"].size());
  for (const char* f : {"wmain", "X_PipeInterAction"}) EXPECT_TRUE(functions.count(f)) << f;
}

}  // namespace
