// PipeLaunch as a real process against the test as the launch pipe's server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LaunchTestKit.h"
#include "support/Files.h"
#include "support/PipePeer.h"
#include "support/Process.h"
#include "support/RecorderLog.h"
#include "support/ShellCalls.h"
#include "support/VerbClass.h"

namespace {

const wchar_t kPipeName[] = L"\\\\.\\pipe\\KORVANE-Button-HID-Launcher-AppPath";
const std::string kOkReply("OK\0", 3);

using Lines = std::vector<std::string>;

struct Outcome {
  DWORD exitCode = 0xFFFFFFFF;
  DWORD processes = 0;  // PipeLaunch and every process it started
  bool connected = false;
  bool replied = false;  // a reply was read (else the client closed without one)
  std::string reply;
};

// PipeLaunch in a folder of its own, started in another folder; both hold a
// calc.exe that is never to be started. The system folder's calc.exe, when
// there is one, is a recorder too.
class PipeLaunchRun {
 public:
  explicit PipeLaunchRun(bool systemCalculator = true, const wchar_t* binary = KBD_BIN_PipeLaunch)
      : folder_(dir_.File(L"launcher"), binary, KBD_BIN_kbd_recorder), work_(dir_.File(L"work")) {
    CreateDirectoryW(work_.c_str(), nullptr);
    CopyFileW(support::WindowsPath(KBD_BIN_kbd_recorder).c_str(), (work_ + L"\\calc.exe").c_str(), FALSE);
    if (systemCalculator) {
      calculator_ = std::make_unique<launchkit::SystemCalculator>(KBD_BIN_kbd_recorder);
      EXPECT_TRUE(calculator_->installed());
    }
  }

  launchkit::LaunchFolder& folder() { return folder_; }
  const std::wstring& workFolder() const { return work_; }
  const launchkit::SystemCalculator* calculator() const { return calculator_.get(); }

  // Whether no recorder was started: beside PipeLaunch, in its working folder
  // or in the system folder. A run ends after all that it started.
  bool NothingStarted() const {
    return folder_.Records().empty() && support::ReadRecorderLog(work_).empty() &&
           (!calculator_ || calculator_->Records().empty());
  }

  // Serves one exchange: creates the pipe, starts PipeLaunch, writes `request`
  // (unless told not to) once it connects and reads its reply (unless told
  // to close the pipe at once).
  Outcome Serve(const std::string& request, bool writeRequest = true, bool readReply = true) {
    Outcome o;
    support::PipeServer server;
    EXPECT_TRUE(server.Create(kPipeName)) << server.error();
    support::ChildProcess child;
    EXPECT_TRUE(child.Start({folder_.exe(), L"PipeLaunch.exe", work_}));
    o.connected = server.WaitForClient();
    if (o.connected && writeRequest) {
      server.Write(request);
      if (readReply) o.replied = server.Read(&o.reply);
    }
    server.Close();
    auto r = child.Wait(30000);
    EXPECT_FALSE(r.timedOut);
    o.exitCode = r.exitCode;
    o.processes = r.processes;
    return o;
  }

  // PipeLaunch alone, with no server at all.
  Outcome RunAlone() {
    auto r = support::RunProcess({folder_.exe(), L"PipeLaunch.exe", work_});
    EXPECT_FALSE(r.timedOut);
    Outcome o;
    o.exitCode = r.exitCode;
    o.processes = r.processes;
    return o;
  }

  // The lines written after the exchange, without scope lines.
  Lines Decision() const {
    Lines out;
    bool after = false;
    for (const auto& m : folder_.Messages()) {
      if (m == "TRC LEAVE X_PipeInterAction") after = true;
      else if (after && m.rfind("TRC ", 0) != 0) out.push_back(m);
    }
    return out;
  }

 private:
  support::TempDir dir_;
  launchkit::LaunchFolder folder_;
  std::wstring work_;
  std::unique_ptr<launchkit::SystemCalculator> calculator_;
};

std::string Quoted(const std::wstring& path) { return "\"" + support::Utf8(path) + "\""; }

}  // namespace

TEST(PipeLaunchExchange, ReadsTheRequestRepliesOkAndLogsEachStep) {
  PipeLaunchRun run;
  Outcome o = run.Serve(std::string("switch\0", 7));
  EXPECT_EQ(0u, o.exitCode);
  ASSERT_TRUE(o.replied);
  EXPECT_EQ(kOkReply, o.reply);
  EXPECT_EQ((Lines{"TRC ENTER wmain", "TRC ENTER X_PipeInterAction", "INF OK WaitForPipeServerOK",
                   "INF OK ConnectToPipe", "INF NORMAL ReadDataFromPipe switch", "INF OK WriteDataToPipe",
                   "TRC LEAVE X_PipeInterAction", "INF Receive switch command,so , we decide to exit immediately!",
                   "TRC LEAVE wmain"}),
            run.folder().Messages());
  EXPECT_TRUE(run.NothingStarted());
}

TEST(PipeLaunchText, KeywordsAreLeftAloneAndOtherTextsAreSplitAndStarted) {
  struct Case {
    std::string text;            // the launch text; "@" stands for the quoted path of app.exe, "%" for it unquoted
    Lines decision;              // wmain's lines
    std::string startedTail;     // what app.exe was given after its name; "-" when nothing starts
  };
  const std::string kSwitch = "INF Receive switch command,so , we decide to exit immediately!";
  const std::string kInternet = "INF Receive internet command,so , we decide to exit immediately!";
  const std::string kLaunch = "INF Receive launch app command,so ,we decide to launch it.";
  const Case cases[] = {
      {"SwItCh", {kSwitch}, "-"},
      {"internet", {kInternet}, "-"},
      {"INTERNET.EXE", {kInternet}, "-"},
      {"\"Internet\"", {kInternet}, "-"},
      {"\"internet.Exe\"", {kInternet}, "-"},
      // Blanks or quotes make a keyword a program name, which the shell refuses.
      {"switch ", {kLaunch, "ERR FAILED LaunchProcess"}, "-"},
      {"\"switch\"", {"INF Str_AppName = _\"switch\"_,no command line", kLaunch, "ERR FAILED LaunchProcess"}, "-"},
      {"@ -a \"b c\"",
       {"INF Str_AppName = _@_,Str_CommandLine = _-a \"b c\"_", kLaunch, "INF OK LaunchProcess"},
       "-a \"b c\""},
      {"@-xy", {"INF Str_AppName = _@_,Str_CommandLine = _xy_", kLaunch, "INF OK LaunchProcess"}, "xy"},
      {"@x", {"INF Str_AppName = _@_,no command line", kLaunch, "INF OK LaunchProcess"}, ""},
      {"%", {kLaunch, "INF OK LaunchProcess"}, ""},
      // Without quotes the whole text is the program.
      {"% -a", {kLaunch, "ERR FAILED LaunchProcess"}, "-"},
      // A single double quote starts nothing, not even the calculator.
      {"\"" + std::string("x:\\no\\end.exe -a"), {"ERR FAILED LaunchProcess"}, "-"},
      {"%\" -a", {"ERR FAILED LaunchProcess"}, "-"},
  };
  for (const auto& c : cases) {
    PipeLaunchRun run;
    std::wstring app = run.folder().Stub(L"app.exe");
    auto expand = [&](std::string s) {
      for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, Quoted(app));
      for (size_t p; (p = s.find('%')) != std::string::npos;) s.replace(p, 1, support::Utf8(app));
      return s;
    };
    std::string text = expand(c.text);
    SCOPED_TRACE(text);
    Outcome o = run.Serve(text + std::string(1, '\0'));
    EXPECT_EQ(0u, o.exitCode);
    EXPECT_EQ(kOkReply, o.reply);
    Lines decision;
    for (const auto& d : c.decision) decision.push_back(expand(d));
    EXPECT_EQ(decision, run.Decision());
    if (c.startedTail == "-") {
      EXPECT_EQ(1u, o.processes);
      EXPECT_TRUE(run.NothingStarted());
    } else {
      EXPECT_EQ(2u, o.processes) << "the started program ran in PipeLaunch's job";
      auto records = run.folder().Records();
      ASSERT_EQ(1u, records.size());
      EXPECT_EQ(app, records[0].path);
      std::string expected = Quoted(app) + (c.startedTail.empty() ? "" : " " + c.startedTail);
      EXPECT_EQ(expected, support::Utf8(records[0].commandLine));
      EXPECT_EQ(SW_SHOW, records[0].showWindow);
    }
  }
}

TEST(PipeLaunchText, ADocumentIsStartedWithTheVerbOpenAndShown) {
  struct Case {
    const char* name;
    bool quoted;
    std::string parameters;
  };
  const Case cases[] = {{"the document alone", false, ""}, {"quoted, with parameters", true, "-a \"b c\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::VerbClass verbs(KBD_BIN_kbd_recorder);
    ASSERT_TRUE(verbs.registered());
    PipeLaunchRun run;
    std::wstring document = verbs.Document(run.folder().folder(), L"letter");
    std::string text = c.quoted ? Quoted(document) : support::Utf8(document);
    if (!c.parameters.empty()) text += " " + c.parameters;
    Outcome o = run.Serve(text + std::string(1, '\0'));
    EXPECT_EQ(kOkReply, o.reply);
    EXPECT_TRUE(launchkit::Has(run.Decision(), "INF OK LaunchProcess")) << ::testing::PrintToString(run.Decision());
    auto started = verbs.Records();
    ASSERT_EQ(1u, started.size());
    // The class's default verb would have run its other command.
    EXPECT_EQ("open " + Quoted(document) + " " + c.parameters,
              support::Utf8(support::VerbClass::Arguments(started[0])));
    EXPECT_EQ(SW_SHOW, started[0].showWindow);
  }
}

TEST(PipeLaunchFailures, AFailedExchangeStartsTheCalculatorAndNothingElse) {
  struct Case {
    const char* name;
    bool server;
    bool writeRequest;
    std::string request;
    std::string failure;  // the failure line of X_PipeInterAction
  };
  const Case cases[] = {
      {"no server", false, false, "", "ERR FAILED WaitForPipeServerOK"},
      {"server closes without a request", true, false, "", "ERR UN-NORMAL ReadDataFromPipe"},
      {"empty text", true, true, std::string("\0", 1), "ERR UN-NORMAL ReadDataFromPipe"},
      // A text that does not end within the one read is not used cut short.
      {"1024 bytes and more", true, true, std::string(1100, 'a') + std::string("\0", 1),
       "ERR UN-NORMAL ReadDataFromPipe"},
      {"not UTF-8", true, true, std::string("calc\xff\xfe.exe\0", 11), "ERR UN-NORMAL ReadDataFromPipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeLaunchRun run;
    Outcome o = c.server ? run.Serve(c.request, c.writeRequest) : run.RunAlone();
    EXPECT_EQ(0u, o.exitCode);
    if (c.server) {
      EXPECT_TRUE(o.connected);
      EXPECT_FALSE(o.replied) << "no reply is written";
    }
    EXPECT_EQ(2u, o.processes);
    EXPECT_TRUE(launchkit::Has(launchkit::MessagesOf(run.folder().log(), "X_PipeInterAction"), c.failure));
    EXPECT_EQ((Lines{"INF Because the target named pipe is not existing,so,we decide to launch calc.exe",
                     "INF OK Launch calc.exe"}),
              run.Decision());
    auto records = run.calculator()->Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(run.calculator()->path(), records[0].path);
    EXPECT_EQ(SW_SHOW, records[0].showWindow);
    EXPECT_TRUE(run.folder().Records().empty());
    EXPECT_TRUE(support::ReadRecorderLog(run.workFolder()).empty());
  }
}

TEST(PipeLaunchFailures, TheCalculatorGoesToTheShellWithTheVerbOpen) {
  // The test build notes its shell call: Wine starts an .exe whatever the verb.
  PipeLaunchRun run(true, KBD_BIN_PipeLaunch_test);
  EXPECT_EQ(0u, run.RunAlone().exitCode);
  auto calls = support::ReadShellCalls(run.folder().folder());
  ASSERT_EQ(1u, calls.size());
  EXPECT_FALSE(calls[0].owner);
  EXPECT_EQ("open", calls[0].verb);
  EXPECT_EQ(support::Utf8(run.calculator()->path()), calls[0].file);
  EXPECT_EQ("", calls[0].parameters);
  EXPECT_EQ("", calls[0].folder);
  EXPECT_EQ(SW_SHOW, calls[0].show);
  EXPECT_EQ(1u, run.calculator()->Records().size());
}

TEST(PipeLaunchFailures, AReplyThatCannotBeWrittenStartsTheCalculatorNotTheText) {
  PipeLaunchRun run;
  std::wstring app = run.folder().Stub(L"app.exe");
  // The server closes its end once the request has gone: the reply finds no reader.
  Outcome o = run.Serve(Quoted(app) + std::string(1, '\0'), true, false);
  EXPECT_EQ(0u, o.exitCode);
  EXPECT_EQ((Lines{"TRC ENTER X_PipeInterAction", "INF OK WaitForPipeServerOK", "INF OK ConnectToPipe",
                   "INF NORMAL ReadDataFromPipe " + Quoted(app), "ERR FAILED WriteDataToPipe",
                   "TRC LEAVE X_PipeInterAction"}),
            launchkit::MessagesOf(run.folder().log(), "X_PipeInterAction"));
  EXPECT_EQ((Lines{"INF Because the target named pipe is not existing,so,we decide to launch calc.exe",
                   "INF OK Launch calc.exe"}),
            run.Decision());
  EXPECT_EQ(1u, run.calculator()->Records().size());
  EXPECT_TRUE(run.folder().Records().empty()) << "the text read was started";
}

TEST(PipeLaunchExchange, WaitsWithoutALimitForTheBusyInstanceToListen) {
  PipeLaunchRun run;
  support::PipeServer server;
  ASSERT_TRUE(server.Create(kPipeName)) << server.error();
  // Another client holds the one instance, longer than the pipe's default time-out of 1000 ms.
  support::PipeClient other;
  ASSERT_TRUE(other.Connect(kPipeName)) << other.error();
  ASSERT_TRUE(server.WaitForClient());
  support::ChildProcess child;
  ASSERT_TRUE(child.Start({run.folder().exe(), L"PipeLaunch.exe", run.workFolder()}));
  Sleep(2500);
  other.Close();
  DisconnectNamedPipe(server.handle());
  ASSERT_TRUE(server.WaitForClient()) << server.error();
  ASSERT_TRUE(server.Write(std::string("switch\0", 7)));
  std::string reply;
  EXPECT_TRUE(server.Read(&reply)) << server.error();
  EXPECT_EQ(kOkReply, reply);
  server.Close();
  auto r = child.Wait(30000);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0u, r.exitCode);
  EXPECT_EQ((Lines{"INF Receive switch command,so , we decide to exit immediately!"}), run.Decision());
  EXPECT_TRUE(run.NothingStarted());
}

TEST(PipeLaunchFailures, WithoutTheSystemCalculatorNoOtherCalculatorIsStarted) {
  // One at a time: for a bare name the shell takes the one beside the program
  // before the one in the working folder.
  for (bool besideProgram : {true, false}) {
    SCOPED_TRACE(besideProgram ? "beside the program" : "in the working folder");
    PipeLaunchRun run(false);
    std::wstring other = (besideProgram ? run.workFolder() : run.folder().folder()) + L"\\calc.exe";
    ASSERT_TRUE(DeleteFileW(other.c_str()));
    Outcome o = run.RunAlone();
    EXPECT_EQ(0u, o.exitCode);
    EXPECT_EQ((Lines{"INF Because the target named pipe is not existing,so,we decide to launch calc.exe",
                     "ERR FAILED Launch calc.exe"}),
              run.Decision());
    EXPECT_EQ(1u, o.processes);
    EXPECT_TRUE(run.NothingStarted());
  }
}

TEST(PipeLaunchText, TheLongestTextThatFitsTheReadIsTakenWhole) {
  // 1023 bytes and the NUL: read whole, so its one double quote is seen
  // and nothing is started.
  PipeLaunchRun run;
  Outcome o = run.Serve("\"" + std::string(1022, 'a') + std::string("\0", 1));
  EXPECT_EQ(kOkReply, o.reply);
  EXPECT_EQ((Lines{"ERR FAILED LaunchProcess"}), run.Decision());
  EXPECT_EQ(1u, o.processes);
  EXPECT_TRUE(run.NothingStarted());
}

namespace {

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

// Lines equal to `expected`, where an expected line ending in '*' needs only
// to begin with what comes before it.
bool LinesMatch(const Lines& expected, const Lines& got) {
  if (expected.size() != got.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    const std::string& e = expected[i];
    bool prefix = !e.empty() && e.back() == '*';
    if (prefix ? got[i].rfind(e.substr(0, e.size() - 1), 0) != 0 : got[i] != e) return false;
  }
  return true;
}

}  // namespace

TEST(PipeLaunchText, AProgramOf260CharactersOrMoreIsRefusedBeforeTheShell) {
  struct Case {
    const char* name;
    size_t programChars;  // without quotes; 0: a short program
    bool quoted;
    size_t textChars;     // parameters fill the text to this length; 0: none
    bool starts;
  };
  const Case cases[] = {
      {"259", 259, false, 0, true},
      {"259 quoted", 259, true, 0, true},
      {"260", 260, false, 0, false},
      {"260 quoted", 260, true, 0, false},
      {"1000", 1000, false, 0, false},
      {"1000 quoted", 1000, true, 0, false},
      {"1023, the longest text that crosses whole", 1023, false, 0, false},
      {"1021 quoted, a text of 1023", 1021, true, 0, false},
      {"short program, quoted, then parameters to 1023", 0, true, 1023, true},
      // Without quotes the parameters belong to the program.
      {"short program, unquoted, then parameters to 1023", 0, false, 1023, false},
  };
  const std::string kLaunch = "INF Receive launch app command,so ,we decide to launch it.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeLaunchRun run;
    std::wstring program;
    if (c.programChars == 0) {
      program = run.folder().Stub(L"app.exe");
    } else {
      // Real recorders up to 260 characters; longer paths are never made.
      bool real = c.programChars <= 260;
      program = support::PathOfLength(run.folder().folder(), c.programChars, real);
      ASSERT_EQ(c.programChars, program.size());
      if (real) {
        ASSERT_TRUE(CopyFileW(support::WindowsPath(KBD_BIN_kbd_recorder).c_str(),
                              (L"\\\\?\\" + program).c_str(), FALSE));
      }
    }
    std::string shown = c.quoted ? Quoted(program) : support::Utf8(program);
    std::string parameters;
    if (c.textChars) parameters = std::string(c.textChars - shown.size() - 1, 'p');
    std::string text = parameters.empty() ? shown : shown + " " + parameters;
    ASSERT_EQ(c.textChars ? c.textChars : shown.size(), text.size());

    Outcome o = run.Serve(text + std::string(1, '\0'));
    EXPECT_EQ(0u, o.exitCode);
    EXPECT_EQ(kOkReply, o.reply);
    std::vector<support::RecorderEntry> records = support::ReadRecorderLog(FolderOf(program));
    if (c.starts) {
      Lines expected = {kLaunch, "INF OK LaunchProcess"};
      if (c.quoted) {
        // A long line is cut by the log.
        expected.insert(expected.begin(), parameters.empty()
                                              ? "INF Str_AppName = _" + shown + "_,no command line"
                                              : "INF Str_AppName = _" + shown + "_,Str_CommandLine = _ppp*");
      }
      EXPECT_TRUE(LinesMatch(expected, run.Decision())) << ::testing::PrintToString(run.Decision());
      ASSERT_EQ(1u, records.size());
      EXPECT_EQ(program, records[0].path);
      EXPECT_EQ(parameters.empty() ? Quoted(program) : Quoted(program) + " " + parameters,
                support::Utf8(records[0].commandLine));
      EXPECT_EQ(SW_SHOW, records[0].showWindow);
    } else {
      EXPECT_EQ((Lines{"ERR FAILED LaunchProcess"}), run.Decision());
      EXPECT_TRUE(run.NothingStarted());
      EXPECT_TRUE(records.empty());
    }
  }
}
