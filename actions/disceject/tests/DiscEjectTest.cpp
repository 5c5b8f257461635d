// DiscEject run as a process. The shipped program is only run where it stops
// at its single-instance guard; everything past the guard runs in the test
// build, whose HCI device, MCI and waits are the recording fakes: one script
// serves both, so that one journal shows every call in its order.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "UniqueHandle.h"
#include "support/FakeDevice.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"

namespace {

// Must be the name DiscEject gives its guard mapping; it has no namespace prefix, so the test and
// the program meet within one logon session.
constexpr wchar_t kMappingName[] = L"KORVANE Hotkey DiscEject.exe";
// The device path the fake answers for; a path the script does not declare fails to open, as in
// the no-driver case.
const std::string kDevice = "\\\\.\\QMRBZ";
// The MCI error the door scripts answer with; every error-text lookup is checked to ask for this
// code.
constexpr DWORD kMciInvalidDevice = 263;

// Six 32-bit register words as the fake journals them: the operation word, then the register and
// the value, matching the constants in SHCI.h.
const std::string kCapabilityRead = support::HexWords({0xFE00, 0xBD, 0, 0, 0, 0});
const std::string kPowerOn = support::HexWords({0xFF00, 0x76, 0x101, 0, 0, 0});
const std::string kEject = support::HexWords({0xFF00, 0x76, 0x103, 0, 0, 0});

using Lines = std::vector<std::string>;

// A copy of DiscEject with its log settings and its script.
class DiscEjectRun {
 public:
  // Defaults to the test build, whose device, MCI and waits are fakes; the shipped binary is
  // passed in only where the run stops at the guard.
  explicit DiscEjectRun(const wchar_t* binary = KBD_BIN_DiscEject_test)
      : exe_(dir_.Copy(binary)), fake_(dir_.File(L"script.txt")) {
    // DbgLog.ini in the copy's folder names log.txt as the log file, which Log and Messages read.
    support::WriteLogSettings(dir_.File(L"DbgLog.ini"), dir_.File(L"log.txt"));
  }

  support::FakeDevice& fake() { return fake_; }

  support::ProcessOptions Options() const {
    // KBD_FAKE_SYSTEM names the device fake's own script, so the device fake and the MCI and
    // system fake append to one journal in call order.
    auto env = fake_.Env();
    env[L"KBD_FAKE_SYSTEM"] = fake_.script();
    // The command line is only the program name, because DiscEject's wWinMain ignores its
    // arguments.
    return {exe_, L"DiscEject.exe", dir_.path(), env};
  }
  support::ProcessResult Run() { return support::RunProcess(Options()); }

  // The device answering every register block with `answer` (a script tail: "ok <bytes>" or "fail").
  void Driver(const std::string& capabilityAnswer, const std::string& writeAnswer = "ok") {
    // Without this line every open of the path fails, which is how the no-driver case is built.
    fake_.Line("device " + kDevice);
    fake_.Line("ioctl " + kDevice + " 0x222880 in " + kCapabilityRead + " " + capabilityAnswer);
    // This rule names only the leading word 0xFF00, which both write blocks start with, so
    // power-on and eject get the same answer.
    fake_.Line("ioctl " + kDevice + " 0x222880 in 00ff0000 " + writeAnswer);
  }

  // The journal in short: "open", "open failed", "ioctl <block name>", "close",
  // "sleep <ms>", "mci", "mcitext".
  Lines Trace() const {
    Lines out;
    // Each journal entry becomes one short token, so a whole run compares as one vector; a failure
    // keeps its token with " failed" appended.
    for (const auto& e : fake_.Journal()) {
      if (e.call == "CreateFileW") {
        out.push_back(e["result"] == "ok" ? "open" : "open failed");
      } else if (e.call == "DeviceIoControl") {
        std::string in = e["in"];
        // A block other than the three known ones stays as its hex text, so an unexpected block
        // shows up in the failed comparison.
        std::string name = in == kCapabilityRead ? "capability" : in == kPowerOn ? "power-on" : in == kEject ? "eject" : in;
        out.push_back("ioctl " + name + (e["result"] == "ok" ? "" : " failed"));
      } else if (e.call == "CloseHandle") {
        out.push_back(e["result"] == "ok" ? "close" : "close failed");
      } else if (e.call == "Sleep") {
        out.push_back("sleep " + e["ms"]);
      } else if (e.call == "mciSendStringW") {
        out.push_back("mci");
      } else if (e.call == "mciGetErrorStringW") {
        out.push_back("mcitext");
      } else {
        // Other calls, such as the fake's "hold" line, pass through under their own name.
        out.push_back(e.call);
      }
    }
    return out;
  }

  std::vector<support::LogLine> Log() const {
    return support::ParseLogLines(support::ReadLogLines(dir_.File(L"log.txt")));
  }
  // "LVL message" of every line.
  Lines Messages() const { return support::LevelMessages(support::ReadLogLines(dir_.File(L"log.txt"))); }

 private:
  support::TempDir dir_;
  std::wstring exe_;
  support::FakeDevice fake_;
};

// The trace of a run on a driver that answers: capability read, both writes, `door` MCI part.
Lines FullTrace(const Lines& door) {
  // Three opens: main's SHCI for the capability read, then one SHCI inside each write, closed when
  // that write returns; the last close is main's handle, released when wWinMain returns after the
  // door loop.
  Lines t = {"open", "ioctl capability", "open", "ioctl power-on", "sleep 1", "close",
             "open", "ioctl eject",      "sleep 1", "close"};
  t.insert(t.end(), door.begin(), door.end());
  t.push_back("close");
  return t;
}

Lines Repeat(const Lines& part, int times) {
  Lines out;
  // Zero times gives an empty list, as for a door that opens at the first try.
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace

TEST(DiscEjectGuard, AnotherInstanceEndsWithMinusTwoBeforeAnyCall) {
  // Held by the test, so DiscEject's CreateFileMappingW opens this same object and gets
  // ERROR_ALREADY_EXISTS.
  UniqueHandle held(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 50, kMappingName));
  ASSERT_NE(nullptr, held.get());
  // The guard comes before any faked call, so the shipped binary never reaches the drive here.
  for (const wchar_t* binary : {KBD_BIN_DiscEject, KBD_BIN_DiscEject_test}) {
    SCOPED_TRACE(support::Utf8(binary));
    DiscEjectRun run(binary);
    run.Driver("ok " + support::HexWords({0, 0, 0, 0, 0, 0}));
    auto r = run.Run();
    ASSERT_TRUE(r.started);
    // -2 as the process sees it, a DWORD exit code.
    EXPECT_EQ(0xFFFFFFFEu, r.exitCode);
    EXPECT_EQ((Lines{"INF CreateFileMapping:KORVANE Hotkey DiscEject.exe already exist!"}), run.Messages());
    auto log = run.Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("wWinMain", log[0].function);
    EXPECT_EQ("DiscEject.cpp", log[0].file);
    // No device call at all: the guard returns before main's SHCI is constructed.
    EXPECT_TRUE(run.Trace().empty());
  }
}

TEST(DiscEjectGuard, MappingThatCannotBeMadeEndsWithMinusOne) {
  // An object of another kind under the name: the mapping cannot be created.
  UniqueHandle clash(CreateMutexW(nullptr, FALSE, kMappingName));
  ASSERT_NE(nullptr, clash.get());
  for (const wchar_t* binary : {KBD_BIN_DiscEject, KBD_BIN_DiscEject_test}) {
    SCOPED_TRACE(support::Utf8(binary));
    DiscEjectRun run(binary);
    run.Driver("ok " + support::HexWords({0, 0, 0, 0, 0, 0}));
    auto r = run.Run();
    // -1 as a DWORD: CreateFileMappingW returns null because the name belongs to an object of
    // another kind.
    EXPECT_EQ(0xFFFFFFFFu, r.exitCode);
    EXPECT_EQ((Lines{"INF CreateFileMapping:KORVANE Hotkey DiscEject.exe fail!"}), run.Messages());
    EXPECT_TRUE(run.Trace().empty());
  }
}

TEST(DiscEjectGuard, SecondInstanceWhileTheFirstRunsGetsMinusTwoAndTheFirstFinishes) {
  // The process id keeps these event names apart from those of any other test run going on at the
  // same time.
  std::wstring tag = std::to_wstring(GetCurrentProcessId());
  std::wstring readyName = L"DiscEjectTest.ready." + tag, goName = L"DiscEjectTest.go." + tag;
  UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));

  DiscEjectRun first;
  first.Driver("ok " + support::HexWords({0, 0, 0, 0, 0, 0}));
  // The fake sets ready and waits for go before answering the first MCI command, which keeps the
  // first instance past its guard with its mapping still held.
  first.fake().Line("mcihold " + support::Utf8(readyName) + " " + support::Utf8(goName));
  support::ChildProcess firstProcess;
  // Started without waiting for it to end, unlike Run.
  ASSERT_TRUE(firstProcess.Start(first.Options()));
  // The first instance is past its guard and held at its door-open command.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready.get(), 30000));

  DiscEjectRun second;
  second.Driver("ok " + support::HexWords({0, 0, 0, 0, 0, 0}));
  // Runs to completion while the first instance is held.
  auto r2 = second.Run();
  // Released only after the second run has ended, so the two instances certainly overlapped.
  SetEvent(go.get());
  auto r1 = firstProcess.Wait();

  EXPECT_EQ(0xFFFFFFFEu, r2.exitCode);
  EXPECT_EQ((Lines{"INF CreateFileMapping:KORVANE Hotkey DiscEject.exe already exist!"}), second.Messages());
  EXPECT_TRUE(second.Trace().empty());

  EXPECT_EQ(0u, r1.exitCode);
  // "hold" comes before "mci" because the fake holds before it answers and journals the command.
  Lines door = {"hold", "mci"};
  EXPECT_EQ(FullTrace(door), first.Trace());

  // Both gone, the next start runs again.
  DiscEjectRun third;
  third.Driver("ok " + support::HexWords({0, 0, 0, 0, 0, 0}));
  // Works again because the first instance reset its mapping and no other handle keeps the name
  // open.
  EXPECT_EQ(0u, third.Run().exitCode);
  EXPECT_EQ(FullTrace({"mci"}), third.Trace());
}

TEST(DiscEjectCapability, OnlyADriverThatSaysSoStopsTheEject) {
  struct Case {
    const char* name;
    std::string capability;  // script line tail for the capability read; empty: no driver at all
    bool supported;
  };
  // Only status 0 in EAX together with EDX bit 0 set stops the eject; a non-zero status, an answer
  // without bytes (the output block stays zeroed, so bit 0 is clear) or a failed call all go on to
  // the eject.
  const Case cases[] = {
      {"status 0, bit 0 of EDX set", "ok " + support::HexWords({0, 0, 0, 1, 0, 0}), false},
      {"status 0, every EDX bit set", "ok " + support::HexWords({0, 0x1234, 0x5678, 0xFFFFFFFF, 0, 0}), false},
      {"status 0, bit 0 of EDX clear", "ok " + support::HexWords({0, 0, 0, 0xFFFFFFFE, 0, 0}), true},
      {"refused with EDX bit 0 set", "ok " + support::HexWords({1, 0, 0, 1, 0, 0}), true},
      {"answer without bytes", "ok", true},
      {"control code fails", "fail 31", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiscEjectRun run;
    run.Driver(c.capability);
    auto r = run.Run();
    EXPECT_EQ(0u, r.exitCode);
    if (c.supported) {
      auto t = run.Trace();
      ASSERT_GE(t.size(), 4u);
      // The trace begins open, capability, open, so the fourth token is the first write.
      EXPECT_EQ("ioctl power-on", t[3]);
      EXPECT_FALSE(run.fake().Calls("mciSendStringW").empty());
    } else {
      // Only main's own handle is closed; the mapping is released rather than closed, so its
      // handle is not journaled and goes with the process.
      EXPECT_EQ((Lines{"open", "ioctl capability", "close"}), run.Trace());
      EXPECT_EQ((Lines{"INF we do nothing ,because this machine does not support odd eject."}), run.Messages());
      auto log = run.Log();
      ASSERT_EQ(1u, log.size());
      EXPECT_EQ("wWinMain", log[0].function);
    }
  }
}

TEST(DiscEjectRegisters, ExactBlocksOpensAndLogOfAFullEject) {
  DiscEjectRun run;
  // The writes' status is logged but not tested.
  run.Driver("ok " + support::HexWords({0, 0, 0, 0, 0, 0}), "ok " + support::HexWords({0x1234, 0, 0, 0, 0, 0}));
  auto r = run.Run();
  EXPECT_EQ(0u, r.exitCode);
  EXPECT_EQ(FullTrace({"mci"}), run.Trace());

  for (const auto& open : run.fake().Calls("CreateFileW")) {
    EXPECT_EQ(kDevice, open["path"]);
    EXPECT_EQ("0x80000000", open["access"]);  // GENERIC_READ
    EXPECT_EQ("0x1", open["share"]);          // FILE_SHARE_READ
    EXPECT_EQ("0", open["security"]);
    EXPECT_EQ("3", open["disposition"]);  // OPEN_EXISTING
    EXPECT_EQ("0x80", open["flags"]);     // FILE_ATTRIBUTE_NORMAL
    EXPECT_EQ("0", open["template"]);
  }
  auto ioctls = run.fake().Calls("DeviceIoControl");
  // Exactly three: after both writes the door loop uses MCI only.
  ASSERT_EQ(3u, ioctls.size());
  const std::string blocks[] = {kCapabilityRead, kPowerOn, kEject};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(blocks[i], ioctls[i]["in"]);
    EXPECT_EQ("0x222880", ioctls[i]["code"]);
    // 24 bytes each way: six 32-bit register words.
    EXPECT_EQ("24", ioctls[i]["inSize"]);
    EXPECT_EQ("set", ioctls[i]["out"]);
    EXPECT_EQ("24", ioctls[i]["outSize"]);
    EXPECT_EQ("set", ioctls[i]["returned"]);
    EXPECT_EQ("0", ioctls[i]["overlapped"]);
  }
  // The capability handle is the first one and stays open through both writes.
  auto opens = run.fake().Calls("CreateFileW");
  ASSERT_EQ(3u, opens.size());
  EXPECT_EQ("1", opens[0]["handle"]);

  auto mci = run.fake().Calls("mciSendStringW");
  ASSERT_EQ(1u, mci.size());
  EXPECT_EQ("set CDAudio door open", mci[0]["command"]);
  EXPECT_EQ("null", mci[0]["return"]);
  EXPECT_EQ("0", mci[0]["length"]);
  EXPECT_EQ("0", mci[0]["callback"]);

  // LOG_SCOPE gives one ENTER/LEAVE pair for each CKorODD call; the door opened at once, so no MCI
  // error line appears.
  EXPECT_EQ((Lines{
                "TRC ENTER CKorODD::X_PowerOnODD",
                "INF CKorODD::X_PowerOnODD(sleep 1 millseconds):outReg.GHCI_EAX = 1234",
                "TRC LEAVE CKorODD::X_PowerOnODD",
                "TRC ENTER CKorODD::EjectODDbyHCI",
                "INF CKorODD::EjectODD(sleep 1):outReg.GHCI_EAX = 1234",
                "TRC LEAVE CKorODD::EjectODDbyHCI",
                "TRC ENTER CKorODD::EjectODDbyMIC",
                "TRC LEAVE CKorODD::EjectODDbyMIC",
            }),
            run.Messages());
  const char* functions[] = {"CKorODD::X_PowerOnODD", "CKorODD::X_PowerOnODD", "CKorODD::X_PowerOnODD",
                             "CKorODD::EjectODDbyHCI", "CKorODD::EjectODDbyHCI", "CKorODD::EjectODDbyHCI",
                             "CKorODD::EjectODDbyMIC", "CKorODD::EjectODDbyMIC"};
  auto log = run.Log();
  // All eight lines come from KorODD.cpp, since main logs nothing on a full eject.
  ASSERT_EQ(8u, log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(functions[i], log[i].function);
    EXPECT_EQ("KorODD.cpp", log[i].file);
  }
}

TEST(DiscEjectRegisters, FailingWritesAreLoggedAndTheDoorIsStillOpened) {
  struct Case {
    const char* name;
    bool device;  // whether "\\.\QMRBZ" opens
    Lines trace;
  };
  // Without a driver every SHCI open fails and nothing is closed, because Driver closes only a
  // handle it holds; the failed capability read counts as supported, so both writes and the door
  // command still run.
  const Case cases[] = {
      {"no HCI driver", false, {"open failed", "open failed", "open failed", "mci"}},
      {"driver refuses every call", true,
       {"open", "ioctl capability failed", "open", "ioctl power-on failed", "close", "open", "ioctl eject failed",
        "close", "mci", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiscEjectRun run;
    // Both rules fail, so the capability read fails too and the eject goes on.
    if (c.device) run.Driver("fail 31", "fail 31");
    auto r = run.Run();
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_EQ(c.trace, run.Trace());
    // The power-on failure is only an INF line; EjectODDbyHCI logs E_FAIL, 0x80004005, as an
    // error; the door still opens at its first try.
    EXPECT_EQ((Lines{
                  "TRC ENTER CKorODD::X_PowerOnODD",
                  "INF CKorODD::X_PowerOnODD:call hci failed",
                  "TRC LEAVE CKorODD::X_PowerOnODD",
                  "TRC ENTER CKorODD::EjectODDbyHCI",
                  "ERR Error Code: 0x80004005",
                  "TRC LEAVE CKorODD::EjectODDbyHCI",
                  "TRC ENTER CKorODD::EjectODDbyMIC",
                  "TRC LEAVE CKorODD::EjectODDbyMIC",
              }),
              run.Messages());
  }
}

TEST(DiscEjectDoor, TriesUpToFortyTimesWaitingAfterEveryFailure) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    int failures;    // failed tries before the door opens (40: it never does)
    bool errorText;  // whether the MCI error text can be had
  };
  // "mci 263 times 2" answers the first two tries and is then used up, so the third try falls to
  // the fake's default success.
  const Case cases[] = {
      {"opens at the first try", {}, 0, true},
      {"opens at the third try",
       {"mci 263 times 2", "mcitext 263 The device is not open or is not recognized by MCI."}, 2, true},
      {"never opens",
       {"mci 263", "mcitext 263 The device is not open or is not recognized by MCI."}, 40, true},
      {"never opens, no error text", {"mci 263"}, 40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiscEjectRun run;
    run.Driver("ok " + support::HexWords({0, 0, 0, 0, 0, 0}));
    for (const auto& l : c.script) run.fake().Line(l);
    auto r = run.Run();
    EXPECT_EQ(0u, r.exitCode);
    // Each failed try is its command, its error lookup and a 400 ms wait, the 40th included; after
    // 40 failures no successful command follows.
    Lines door = Repeat({"mci", "mcitext", "sleep 400"}, c.failures);
    if (c.failures < 40) door.push_back("mci");
    EXPECT_EQ(FullTrace(door), run.Trace());

    for (const auto& t : run.fake().Calls("mciGetErrorStringW")) {
      EXPECT_EQ(std::to_string(kMciInvalidDevice), t["error"]);
      // 256 is the buffer size EjectODDbyMIC passes.
      EXPECT_EQ("256", t["length"]);
    }
    int errorLines = 0, tries = 0;
    for (const auto& l : run.Log()) {
      if (l.level == "INF" && l.function == "CKorODD::EjectODDbyMIC") {
        EXPECT_EQ("CKorODD::EjectODDbyMIC Error: The device is not open or is not recognized by MCI.",
                  l.message);
        ++errorLines;
      }
      if (l.message == "ENTER CKorODD::EjectODDbyMIC") ++tries;
    }
    // With no mcitext rule the lookup returns FALSE: it is still journaled, but nothing is logged.
    EXPECT_EQ(c.errorText ? c.failures : 0, errorLines);
    // ENTER lines count the tries: the failures plus the one that succeeded, or 40 when none did.
    EXPECT_EQ(c.failures < 40 ? c.failures + 1 : 40, tries);
  }
}
