// DeskHop as a real process: a test build on the scripted button device, with
// the test or the real PipeLaunch as the client of its launch pipe.
#include <gtest/gtest.h>

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LaunchTestKit.h"
#include "support/FakeDevice.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/PipePeer.h"
#include "support/Process.h"
#include "support/Text.h"

namespace {

const wchar_t kPipeName[] = L"\\\\.\\pipe\\KORVANE-Button-HID-Launcher-AppPath";
const wchar_t kMutexName[] = L"QRNMAIN_METRO_TO_DESKTOP_GLOBAL_MUTEX";
const char kHidClass[] = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char kButton[] = "\\\\?\\hid#vid_5664&pid_0101#button";
const std::string kOk("OK\0", 3);
const std::string kCommonStyle = "INF *** Start to launch app by common style. ***";
const std::string kLaunched = "INF Launched app by HID drvier, Exit!!";

using Lines = std::vector<std::string>;

std::string Nul(const std::string& s) { return s + std::string(1, '\0'); }

// A copy of DeskHop in a scratch folder with its log settings and device script.
class DeskHopRun {
 public:
  explicit DeskHopRun(int logDestination = 2, const wchar_t* binary = KBD_BIN_DeskHop_test)
      : exe_(dir_.Copy(binary, L"DeskHop.exe")),
        log_(launchkit::WriteLogSettings(dir_.path(), logDestination)),
        fake_(dir_.File(L"device.txt")) {}

  // The button device among the HID interfaces, after one of another maker.
  void ButtonDevice(const std::string& report = "ok") {
    fake_.Line(std::string("interface ") + kHidClass + " \\\\?\\hid#other")
        .Line("device \\\\?\\hid#other")
        .Line("hid \\\\?\\hid#other 0x1234 0x0101")
        .Line(std::string("interface ") + kHidClass + " " + kButton)
        .Line(std::string("device ") + kButton)
        .Line(std::string("hid ") + kButton + " 0x5664 0x0101")
        .Line(std::string("report ") + kButton + " " + report);
  }

  bool Start(const std::wstring& tail, const std::wstring& programName = L"") {
    return child_.Start(Options(tail, programName));
  }
  // Under the test as its debugger: `onLine` gets each log line, with the
  // program paused, when the log's destination is the debugger.
  bool StartDebugged(const std::wstring& tail, std::function<void(const std::wstring&)> onLine) {
    support::ProcessOptions o = Options(tail);
    o.onDebugOutput = std::move(onLine);
    return child_.Start(o);
  }
  DWORD Wait() {
    auto r = child_.Wait(30000);
    EXPECT_FALSE(r.timedOut);
    return r.exitCode;
  }
  DWORD Run(const std::wstring& tail) {
    EXPECT_TRUE(Start(tail));
    return Wait();
  }

  support::ProcessOptions Options(const std::wstring& tail, const std::wstring& programName = L"") const {
    std::wstring name = programName.empty() ? support::QuoteArg(exe_) : programName;
    return {exe_, tail.empty() ? name : name + L" " + tail, dir_.path(), fake_.Env()};
  }

  // Each line stamped with the time since the program's first line (from
  // the millisecond tick count), for the waits between two of them.
  void StampLines() {
    support::WriteFileBytes(dir_.File(L"DbgLog.ini"),
                            "[LOG]\r\nDestination=2\r\nLevel=3\r\nTimeDateFormat=3\r\nLogFile=" +
                                support::Utf8(log_) + "\r\n");
  }
  // Milliseconds from the line "LVL message" `from` to the first such `to`
  // after it, by their stamps; -1 when either is missing.
  long long Between(const std::string& from, const std::string& to) const {
    long long start = -1;
    for (const auto& l : support::ParseLogLines(support::ReadLogLines(log_))) {
      unsigned seconds = 0, ms = 0;
      if (std::sscanf(l.stamp.c_str(), "%u.%u", &seconds, &ms) != 2) continue;
      long long at = seconds * 1000LL + ms;
      std::string m = support::LevelMessage(l);
      if (start < 0 && m == from) start = at;
      else if (start >= 0 && m == to) return at - start;
    }
    return -1;
  }

  HANDLE process() const { return child_.handle(); }
  support::TempDir& dir() { return dir_; }
  support::FakeDevice& fake() { return fake_; }
  const std::wstring& log() const { return log_; }
  Lines Messages() const { return launchkit::Messages(log_); }
  Lines Reports() const {
    Lines out;
    for (auto& e : fake_.Calls("HidD_SetOutputReport")) out.push_back(e["report"] + "/" + e["length"]);
    return out;
  }

 private:
  support::TempDir dir_;
  std::wstring exe_;
  std::wstring log_;
  support::FakeDevice fake_;
  support::ChildProcess child_;
};

// The test as the pipe's client: takes the request and answers `reply`
// (nothing when empty). Returns the request bytes.
std::string ServeAsClient(const std::string& reply, support::PipeClient* keep = nullptr) {
  support::PipeClient own;
  support::PipeClient& client = keep ? *keep : own;
  EXPECT_TRUE(client.Connect(kPipeName)) << client.error();
  std::string request;
  EXPECT_TRUE(client.Read(&request)) << client.error();
  if (!reply.empty()) {
    EXPECT_TRUE(client.Write(reply)) << client.error();
  }
  if (!keep) client.Close();
  return request;
}

std::wstring Repeat(wchar_t c, size_t n) { return std::wstring(n, c); }

// DeskHop's two waits of 5000 ms, as its stamped lines show them: not
// shorter, and longer only by what a loaded machine may add, well short of
// twice the time.
constexpr long long kWaitMs = 5000;
constexpr long long kWaitShortestMs = 4900;
constexpr long long kWaitLongestMs = 8000;

}  // namespace

TEST(DeskHopExchange, MainRoadLogsEveryStepAndEndsWithOne) {
  DeskHopRun run;
  run.ButtonDevice();
  // A log file from an earlier run: its truncation must not pass for an existing mutex.
  support::WriteFileBytes(run.log(), "earlier run\r\n");
  ASSERT_TRUE(run.Start(L"notepad.exe a.txt"));
  EXPECT_EQ(Nul("notepad.exe a.txt"), ServeAsClient(kOk));
  EXPECT_EQ(1u, run.Wait());
  EXPECT_EQ((Lines{"0401/2"}), run.Reports());

  Lines expected = {
      "TRC Alloc heap memory.",
      "INF Pipe message is notepad.exe a.txt",
      "TRC ENTER TrytoHIDLaunch",
      "TRC ENTER TryCreateMutex",
      "INF CreateMutex Last Error code : 0",
      "TRC LEAVE TryCreateMutex",
      "INF Create Mutex succeed.",
      "TRC Create a thread to to launcher desktop app!!",
      "INF try to begin HID calling.",
      "TRC ENTER LaunchAppFromMetroToDesktop",
      "TRC CreateThread SUCCEED with handle[0x*]",
      "TRC ENTER CallHIDLauncher",
      "TRC ENTER FindHidDevice",
      "INF HID Device GUID : 4d1e55b2-f16f-11cf-88cb001111000030",
      "INF hDevInfo[0x0] g_pDeviceInterfaceDetailData[0x*] hFile[0x0]",
      "TRC LEAVE FindHidDevice",
      "TRC Find HID Device Successful",
      "TRC Create pipe succeed.",
      "TRC ENTER X_Pipe_Server_Class::WaitClientConnect",
      "TRC Pipe is valid.",
      "TRC Create Event successfully.",
      "TRC ENTER CallHIDDriver",
      "INF CreateFile End",
      "INF HidD_SetOutputReport",
      "TRC LEAVE CallHIDDriver",
      "TRC CallHIDDriver Successful",
      "INF WaitForSingleObject 5000 miliseconds.",
      "INF Connected",
      "TRC LEAVE X_Pipe_Server_Class::WaitClientConnect",
      "TRC Client connected successfully.",
      "TRC Write pipe successfully",
      "TRC Read data from pipe.",
      "TRC Reply is OK",
      "TRC Free heap memory 0x*",
      "TRC LEAVE CallHIDLauncher",
      "TRC Thread is terminate and signal.",
      "INF Thread exit code : 0",
      "TRC LEAVE LaunchAppFromMetroToDesktop",
      "TRC LaunchAppFromMetroToDesktop succeed.",
      "TRC After call HID : Free heap memory.",
      "TRC After call HID : Release global mutex handle.",
      "TRC LEAVE TrytoHIDLaunch",
      kLaunched,
  };
  Lines got = run.Messages();
  ASSERT_EQ(expected.size(), got.size()) << ::testing::PrintToString(got);
  // The worker may log before its creator logs that it was made: the
  // creator's line stands anywhere after "Create a thread" and before the
  // worker's end is seen, and is compared at its place in the main road.
  auto isCreated = [](const std::string& m) { return m.rfind("TRC CreateThread SUCCEED with handle[0x", 0) == 0; };
  auto created = std::find_if(got.begin(), got.end(), isCreated);
  ASSERT_NE(got.end(), created) << ::testing::PrintToString(got);
  auto asked = std::find(got.begin(), got.end(), "TRC Create a thread to to launcher desktop app!!");
  auto ended = std::find(got.begin(), got.end(), "TRC Thread is terminate and signal.");
  EXPECT_LT(asked, created);
  EXPECT_LT(created, ended);
  std::string createdLine = *created;
  got.erase(created);
  got.insert(got.begin() + (std::find_if(expected.begin(), expected.end(), isCreated) - expected.begin()), createdLine);
  for (size_t i = 0; i < got.size(); ++i) {
    const std::string& e = expected[i];
    size_t star = e.find('*');
    if (star == std::string::npos) {
      EXPECT_EQ(e, got[i]);
    } else {
      // A handle or an address: hexadecimal digits, not zero.
      EXPECT_EQ(e.substr(0, star), got[i].substr(0, star)) << got[i];
      std::string rest = got[i].size() > star ? got[i].substr(star) : "";
      size_t digits = rest.find_first_not_of("0123456789abcdef");
      EXPECT_GT(digits, 0u) << got[i];
      EXPECT_NE("0", rest.substr(0, digits)) << got[i];
      EXPECT_EQ(e.substr(star + 1), rest.substr(digits == std::string::npos ? rest.size() : digits)) << got[i];
    }
  }
}

TEST(DeskHopExchange, OnlyTheExactReplyOkHandsTheLaunchOver) {
  struct Case {
    const char* name;
    std::string reply;  // empty: the client closes without one
    DWORD exitCode;
  };
  const Case cases[] = {
      {"OK", kOk, 1},
      {"OK with bytes after its NUL", kOk + "junk", 1},
      {"small k", Nul("Ok"), 0},
      {"blank after the K", Nul("OK "), 0},
      {"further letters", Nul("OKAY"), 0},
      {"no reply", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeskHopRun run;
    run.ButtonDevice();
    ASSERT_TRUE(run.Start(L"x.exe"));
    EXPECT_EQ(Nul("x.exe"), ServeAsClient(c.reply));
    EXPECT_EQ(c.exitCode, run.Wait());
    auto worker = launchkit::MessagesOf(run.log(), "CallHIDLauncher");
    EXPECT_EQ(c.exitCode == 1, launchkit::Has(worker, "TRC Reply is OK"));
    EXPECT_EQ(c.exitCode == 0, launchkit::Has(worker, "ERR Error Code: 0x80004005"));
    EXPECT_EQ(c.exitCode == 1 ? kLaunched : kCommonStyle, run.Messages().back());
  }
}

TEST(DeskHopExchange, TheReplyIsAwaitedWithoutATimeLimit) {
  DeskHopRun run;
  run.ButtonDevice();
  ASSERT_TRUE(run.Start(L"x.exe"));
  support::PipeClient client;
  ASSERT_TRUE(client.Connect(kPipeName)) << client.error();
  std::string request;
  ASSERT_TRUE(client.Read(&request)) << client.error();
  EXPECT_EQ(Nul("x.exe"), request);
  // Longer than either of its 5000 ms waits: neither bounds the wait for the
  // reply or for the worker that waits for it.
  Sleep(6000);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(run.process(), 0)) << "DeskHop ended meanwhile";
  EXPECT_TRUE(client.Write(kOk)) << client.error();
  client.Close();
  EXPECT_EQ(1u, run.Wait());
  Lines m = run.Messages();
  EXPECT_TRUE(launchkit::Has(m, "TRC Reply is OK"));
  EXPECT_TRUE(launchkit::Has(m, "INF Thread exit code : 0"));
  EXPECT_EQ(kLaunched, m.back());
}

TEST(DeskHopCommandLine, TheTailCrossesThePipeAsUtf8) {
  struct Case {
    const char* name;
    std::wstring programName;  // as the command line spells it; empty: the quoted path
    std::wstring tail;
    std::string request;
  };
  std::wstring longest = L"\"C:\\Program Files\\x.exe\" " + Repeat(L'p', 259 - 25);
  const Case cases[] = {
      {"program name only", L"", L"", Nul("switch")},
      {"white space only", L"", L"  \t ", Nul("switch")},
      {"quoted name with blanks", L"\"Z:\\some folder\\Desk Hop.exe\"", L"  \"C:\\a b\\c.exe\" -x",
       Nul("\"C:\\a b\\c.exe\" -x")},
      // Outside quotes any character up to the blank ends the name.
      {"name ended by a tab", L"DeskHop.exe\tx.exe -y", L"", Nul("x.exe -y")},
      {"name ended by a control character", L"DeskHop.exe\x01\x1fx.exe", L"", Nul("x.exe")},
      {"a quoted stretch inside the name", L"Desk\"Hop x\".exe", L"y.exe", Nul("y.exe")},
      {"a quote never closed takes the rest into the name", L"\"DeskHop.exe", L"x.exe", Nul("switch")},
      {"259 characters", L"", longest, Nul(support::Utf8(longest))},
      {"beyond Latin-1", L"", L"\"C:\\\u00fcber\\\u20ac\u2713.exe\" \u4e2d", Nul("\"C:\\\xc3\xbc" "ber\\\xe2\x82\xac\xe2\x9c\x93.exe\" \xe4\xb8\xad")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeskHopRun run;
    run.ButtonDevice();
    ASSERT_TRUE(run.Start(c.tail, c.programName));
    EXPECT_EQ(c.request, ServeAsClient(kOk));
    EXPECT_EQ(1u, run.Wait());
  }
}

TEST(DeskHopCommandLine, ATailTooLongIsRefusedWhole) {
  DeskHopRun run;
  run.ButtonDevice();
  EXPECT_EQ(0u, run.Run(Repeat(L'a', 260)));
  EXPECT_EQ((Lines{"TRC Alloc heap memory.", "ERR Error Code: 0x80070057", kCommonStyle}), run.Messages());
  EXPECT_TRUE(run.fake().Journal().empty()) << "no device search, no pipe";
}

TEST(DeskHopFailures, NoButtonDeviceEndsAtOnceWithoutAPipe) {
  for (const wchar_t* binary : {KBD_BIN_DeskHop_test, KBD_BIN_DeskHop}) {
    SCOPED_TRACE(support::Utf8(binary));
    DeskHopRun run(2, binary);
    run.fake().Line(std::string("interface ") + kHidClass + " \\\\?\\hid#other")
        .Line("device \\\\?\\hid#other")
        .Line("hid \\\\?\\hid#other 0x5664 0x0102");
    EXPECT_EQ(0u, run.Run(L"x.exe"));
    EXPECT_EQ((Lines{"TRC ENTER CallHIDLauncher", "ERR Error Code: 0x80004005", "TRC LEAVE CallHIDLauncher"}),
              launchkit::MessagesOf(run.log(), "CallHIDLauncher"));
    EXPECT_TRUE(run.Reports().empty());
    EXPECT_EQ(kCommonStyle, run.Messages().back());
  }
}

TEST(DeskHopFailures, ARefusedReportEndsWithoutWaitingForAClient) {
  DeskHopRun run;
  run.ButtonDevice("fail");
  EXPECT_EQ(0u, run.Run(L"x.exe"));
  EXPECT_EQ((Lines{"0401/2"}), run.Reports());
  Lines m = run.Messages();
  EXPECT_TRUE(launchkit::Has(m, "INF HidD_SetOutputReport"));
  EXPECT_FALSE(launchkit::Has(m, "INF WaitForSingleObject 5000 miliseconds."));
  EXPECT_FALSE(launchkit::Has(m, "TRC CallHIDDriver Successful"));
  EXPECT_EQ((Lines{"TRC ENTER CallHIDLauncher", "TRC Find HID Device Successful", "TRC Create pipe succeed.",
                   "ERR Error Code: 0x80004005", "TRC LEAVE CallHIDLauncher"}),
            launchkit::MessagesOf(run.log(), "CallHIDLauncher"));
  EXPECT_EQ(kCommonStyle, m.back());
}

TEST(DeskHopFailures, NoClientWithinFiveSecondsGivesUp) {
  DeskHopRun run;
  run.ButtonDevice();
  run.StampLines();
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(0u, run.Run(L"x.exe"));
  EXPECT_GE(GetTickCount64() - start, 4900u);
  long long waited = run.Between("INF WaitForSingleObject 5000 miliseconds.", "INF Time out!!!");
  EXPECT_GE(waited, kWaitShortestMs);
  EXPECT_LE(waited, kWaitLongestMs) << "a wait of " << kWaitMs << " ms";
  EXPECT_EQ((Lines{"TRC ENTER X_Pipe_Server_Class::WaitClientConnect", "TRC Pipe is valid.",
                   "TRC Create Event successfully.", "TRC CallHIDDriver Successful",
                   "INF WaitForSingleObject 5000 miliseconds.", "INF Time out!!!",
                   "TRC LEAVE X_Pipe_Server_Class::WaitClientConnect"}),
            launchkit::MessagesOf(run.log(), "X_Pipe_Server_Class::WaitClientConnect"));
  EXPECT_EQ(kCommonStyle, run.Messages().back());
  // The instance is gone: a client that comes now finds none.
  EXPECT_FALSE(WaitNamedPipeW(kPipeName, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(DeskHopFailures, ANameAlreadyServedIsNotServedAgain) {
  support::PipeServer other;
  ASSERT_TRUE(other.Create(kPipeName));
  DeskHopRun run;
  run.ButtonDevice();
  EXPECT_EQ(0u, run.Run(L"x.exe"));
  EXPECT_EQ((Lines{"TRC ENTER CallHIDLauncher", "TRC Find HID Device Successful", "ERR Error Code: 0x80004005",
                   "TRC LEAVE CallHIDLauncher"}),
            launchkit::MessagesOf(run.log(), "CallHIDLauncher"));
  EXPECT_TRUE(run.Reports().empty());
}

TEST(DeskHopPipe, AdmitsOnlyItsOwnUserAndSystem) {
  DeskHopRun run;
  run.ButtonDevice();
  ASSERT_TRUE(run.Start(L"x.exe"));
  support::PipeClient client;
  ASSERT_TRUE(client.Connect(kPipeName));

  DWORD flags = 0, outSize = 1, inSize = 1, instances = 0;
  ASSERT_TRUE(GetNamedPipeInfo(client.handle(), &flags, &outSize, &inSize, &instances));
  EXPECT_EQ(static_cast<DWORD>(PIPE_CLIENT_END | PIPE_TYPE_BYTE), flags);
  EXPECT_EQ(1u, instances);
  EXPECT_EQ(0u, outSize);
  EXPECT_EQ(0u, inSize);

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetSecurityInfo(client.handle(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd));
  ASSERT_NE(nullptr, dacl);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE userBuffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &size));
  CloseHandle(token);
  BYTE system[SECURITY_MAX_SID_SIZE];
  size = sizeof system;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
  PSID expected[] = {reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid, system};
  ASSERT_EQ(2u, dacl->AceCount);
  for (DWORD i = 0; i < 2; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
    EXPECT_TRUE(EqualSid(&ace->SidStart, expected[i]));
  }
  LocalFree(sd);

  std::string request;
  ASSERT_TRUE(client.Read(&request));
  ASSERT_TRUE(client.Write(kOk));
  client.Close();
  EXPECT_EQ(1u, run.Wait());
}

TEST(DeskHopMutex, ASecondInstanceWaitsAndThenHandsOverItsOwnText) {
  DeskHopRun first;
  first.ButtonDevice();
  // The second's lines go to the debugger, the test, which gets each while the
  // program waits for it: none is lost, as one can be to a file that the test
  // reads while the program opens it to append.
  DeskHopRun second(1);
  second.ButtonDevice();
  ASSERT_TRUE(first.Start(L"first.exe"));
  // The first holds the mutex once its pipe listens, and goes on holding it
  // while it waits, without a time limit, for the reply to its request: the
  // test gives that reply only once the second waits for the mutex.
  for (int i = 0; i < 500 && !WaitNamedPipeW(kPipeName, 20); ++i) Sleep(10);
  support::PipeClient held;
  EXPECT_EQ(Nul("first.exe"), ServeAsClient("", &held));
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kMutexName);
  ASSERT_NE(nullptr, mutex);

  const std::string waits = "INF Mutex QRNMAIN_MUTEX_NAME is exsited.Wait 5000 milliseconds.";
  UniqueHandle waiting(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const std::string received = "INF Receive the mutex signal before time out.";
  Lines m;
  bool started = false;
  DWORD exitCode = 0;
  std::atomic<bool> releasing{false};
  bool receivedWhileHeld = false;
  // A debugged program's debugger is the thread that started it.
  std::thread debugger([&] {
    started = second.StartDebugged(L"second.exe", [&](const std::wstring& text) {
      std::string line = support::Utf8(text);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      for (const std::string& entry : support::LevelMessages({line})) {
        m.push_back(entry);
        if (entry == waits) SetEvent(waiting.get());
        if (entry == received && !releasing) receivedWhileHeld = true;
      }
    });
    if (started) exitCode = second.Wait();
    SetEvent(waiting.get());
  });
  WaitForSingleObject(waiting.get(), 30000);
  // The first goes on holding the mutex a while: the second must go on waiting.
  Sleep(1000);
  releasing = true;
  EXPECT_TRUE(held.Write(kOk)) << held.error();
  held.Close();
  EXPECT_EQ(1u, first.Wait());
  std::string request;
  std::thread client([&] { request = ServeAsClient(kOk); });
  debugger.join();
  client.join();
  ASSERT_TRUE(started);
  EXPECT_EQ(Nul("second.exe"), request);
  EXPECT_EQ(1u, exitCode);

  EXPECT_TRUE(launchkit::Has(m, waits));
  EXPECT_FALSE(receivedWhileHeld) << "the second took the mutex while the first held it";
  EXPECT_TRUE(launchkit::Has(m, "INF CreateMutex Last Error code : 183"));
  EXPECT_TRUE(launchkit::Has(m, "INF Receive the mutex signal before time out."));
  EXPECT_TRUE(launchkit::Has(m, "INF Create self mutex successfully."));
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(kLaunched, m.back());
  // Both released it before they ended: it is free, not abandoned.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(mutex, 0));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

TEST(DeskHopMutex, AnInstanceHoldingTheMutexFiveSecondsTurnsTheNextAway) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  ASSERT_NE(nullptr, mutex);
  DeskHopRun run;
  run.ButtonDevice();
  run.StampLines();
  EXPECT_EQ(0u, run.Run(L"x.exe"));
  long long waited = run.Between("INF Mutex QRNMAIN_MUTEX_NAME is exsited.Wait 5000 milliseconds.",
                                 "INF Wait Mutex time out, Enter the common button launch dlg.");
  EXPECT_GE(waited, kWaitShortestMs);
  EXPECT_LE(waited, kWaitLongestMs) << "a wait of " << kWaitMs << " ms";
  EXPECT_EQ((Lines{"TRC ENTER TryCreateMutex", "INF CreateMutex Last Error code : 183",
                   "INF Mutex QRNMAIN_MUTEX_NAME is exsited.Wait 5000 milliseconds.",
                   "INF Wait Mutex time out, Enter the common button launch dlg.", "TRC LEAVE TryCreateMutex"}),
            launchkit::MessagesOf(run.log(), "TryCreateMutex"));
  Lines m = run.Messages();
  EXPECT_TRUE(launchkit::Has(m, "ERR Create Mutex failed."));
  EXPECT_TRUE(launchkit::Has(m, "TRC Release global mutex handle."));
  EXPECT_EQ(kCommonStyle, m.back());
  EXPECT_TRUE(run.fake().Journal().empty()) << "no device search";
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

TEST(DeskHopMutex, TheReleasedMutexLivesOnUntilTheProcessEnds) {
  struct Case {
    const char* name;
    const wchar_t* binary;
    bool handedOver;       // the test answers "OK" as the pipe's client
    const wchar_t* after;  // the line written right after the release
  };
  const Case cases[] = {
      {"handed over", KBD_BIN_DeskHop_test, true, L"): After call HID : Release global mutex handle."},
      {"no device", KBD_BIN_DeskHop, false, L"): Release global mutex handle."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeskHopRun run(1, c.binary);  // its lines go to the debugger, the test
    if (c.handedOver) run.ButtonDevice();
    int released = 0;
    bool existed = false;
    ASSERT_TRUE(run.StartDebugged(L"x.exe", [&](const std::wstring& line) {
      if (line.find(c.after) == std::wstring::npos) return;
      ++released;
      HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kMutexName);
      existed = mutex != nullptr;
      if (mutex) CloseHandle(mutex);
    }));
    std::string request;
    bool served = false;
    std::thread client;
    if (c.handedOver) {
      client = std::thread([&] {
        support::PipeClient pipe;
        served = pipe.Connect(kPipeName) && pipe.Read(&request) && pipe.Write(kOk);
        pipe.Close();
      });
    }
    DWORD exitCode = run.Wait();
    if (client.joinable()) client.join();
    EXPECT_EQ(c.handedOver, served);
    if (c.handedOver) {
      EXPECT_EQ(Nul("x.exe"), request);
    }
    EXPECT_EQ(c.handedOver ? 1u : 0u, exitCode);
    EXPECT_EQ(1, released);
    EXPECT_TRUE(existed) << "the mutex ended at its release";
    EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, kMutexName)) << "the mutex outlived the process";
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  }
}

TEST(DeskHopRoad, PipeLaunchStartedAtTheReportStartsTheProgramWithItsParameters) {
  DeskHopRun run;
  launchkit::LaunchFolder launcher(run.dir().File(L"launcher"), KBD_BIN_PipeLaunch, KBD_BIN_kbd_recorder);
  std::wstring app = launcher.Stub(L"\u00fcber \u20ac\u2713.exe");
  run.ButtonDevice();
  run.fake().Line(std::string("on-report ") + kButton + " " + support::Utf8(support::QuoteArg(launcher.exe())));

  std::wstring parameters = L"-x \"\u00e4 \u2713\"";
  // The run is over once PipeLaunch and the program it started have ended.
  EXPECT_EQ(1u, run.Run(L"\"" + app + L"\" " + parameters));
  auto records = launcher.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(app, records[0].path);
  EXPECT_EQ(L"\"" + app + L"\" " + parameters, records[0].commandLine);
  EXPECT_EQ(SW_SHOW, records[0].showWindow);
  ASSERT_TRUE(launchkit::Has(launchkit::Messages(launcher.log()), "TRC LEAVE wmain"));
  // The log cannot write the text's characters: a line holding them is cut
  // there and the next one follows on the same line.
  std::string log = support::ReadFileBytes(launcher.log());
  EXPECT_NE(std::string::npos, log.find("[INF] (X_PipeInterAction): OK WriteDataToPipe")) << log;
  EXPECT_NE(std::string::npos, log.find("[INF] (wmain): OK LaunchProcess")) << log;
  EXPECT_EQ(std::string::npos, log.find("calc.exe")) << log;
}
