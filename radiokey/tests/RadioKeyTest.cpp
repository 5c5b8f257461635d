// The wireless plug-in through its real exports: a host program loads the
// test build (on the scripted device) or the shipped DLL from a "Hotkey"
// folder beside it, with its own log settings, and makes the calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/FakeDevice.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"
#include "support/Registry.h"
#include "support/Window.h"
#include "RadioKeyScript.h"

namespace {

using Lines = std::vector<std::string>;
using namespace radiokey_test;

// Registry path under HKEY_LOCAL_MACHINE that BatteryKey creates and guards and that the factory
// test opens as a probe. All three act on this one key. In the factory test, a readable key leads
// to the airplane-mode lines, and an absent or unreadable key leads to the HCI lines.
const wchar_t kBatteryKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A";

// A rule that makes the register call whose block starts like `block` fail instead of answering.
// It matches on the same 32-character prefix as Hci(), so HciFails(Write(1, 0x800)) fails only
// that write. DeviceSequence() shows such a call with " failed" appended.
std::string HciFails(const std::string& block) {
  return std::string("ioctl ") + kHci + " 0x222880 in " + block.substr(0, 32) + " fail";
}
// A rule for one call to the Bluetooth radio device with the given code, answered ok or failing.
// DeviceSequence() shows it as "bt:<code>", with " failed" appended when it failed.
std::string BtCode(const char* code, bool ok) {
  return std::string("ioctl ") + kBt + " " + code + (ok ? " ok" : " fail");
}

// The HCI driver, the Bluetooth radio device and the button HID device as lines of a script.
const std::string kOnAnswer = Hci(Read(0xFFFF), Answer(0, 1));
// Two lines of Bluetooth device script. The interface line lists the device under its class so a
// search finds it. The device line lets the path be opened.
const Lines kBtDevice = {std::string("interface ") + kBtClass + " " + kBt, std::string("device ") + kBt};
// Three lines of button device script: its interface under the HID class, the openable device, and
// its ids. The "detail size too small" case drops only the first of these lines and gives its own
// interface line instead.
const Lines kButtonDevice = {std::string("interface ") + kHidClass + " " + kButton, std::string("device ") + kButton,
                             std::string("hid ") + kButton + " 0x5664 0x0101"};

// Concatenates script parts in the order given. The cases can then build a script from shared
// pieces, such as allRefused followed by btCodes, without copying lines by hand.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Whether `wanted` occurs in `all` in this order (other lines between).
testing::AssertionResult InOrder(const Lines& all, const Lines& wanted) {
  // Index of the first wanted line not yet matched. Matching is greedy, and each log line can
  // advance it at most once. For example, wanted {A, B} over {B, A, B} skips the first B, matches
  // A (next becomes 1), then matches the last B (next becomes 2).
  size_t next = 0;
  for (const auto& l : all) {
    if (next < wanted.size() && l == wanted[next]) ++next;
  }
  // An empty `wanted` succeeds at once, since next is 0 and so is the size. Otherwise, reaching
  // this point with next below the size makes wanted[next] a valid index: it is the first line not
  // found after its predecessor.
  if (next == wanted.size()) return testing::AssertionSuccess();
  // The failure text names the line that was not found and lists the whole log, so a wrong order
  // can be seen without rerunning.
  std::string text = "missing in order: \"" + wanted[next] + "\"\nlog:\n";
  for (const auto& l : all) text += "  " + l + "\n";
  return testing::AssertionFailure() << text;
}

// A host with the plug-in in its "Hotkey" folder, its log settings and a device script.
class PlugIn {
 public:
  // The initialiser list uses dir_ to build host_ and fake_. This works only because dir_ is
  // declared before both, and members are constructed in declaration order. Reordering the fields
  // would pass a temp directory that does not exist yet.
  explicit PlugIn(const wchar_t* dll = KBD_BIN_RadioKey_test)
      : host_(dir_.Copy(KBD_BIN_radiokey_host, L"host.exe")), fake_(dir_.File(L"device.txt")) {
    // The desktop's process, started by the first broadcast if not before,
    // would inherit the host's output pipes and hold them open for seconds.
    GetDesktopWindow();
    // The copy below writes into this folder and needs it to exist first. Neither
    // CreateDirectoryW's result nor the copy's is checked here.
    CreateDirectoryW(dir_.File(L"Hotkey").c_str(), nullptr);
    // The default is the test build, which talks to the scripted device. The export and shipped
    // tests pass KBD_BIN_RadioKey to load the shipped DLL instead.
    dir_.Copy(dll, L"Hotkey\\RadioKey.dll");
    // Appended line by line: the lines survive an unload and a second load.
    support::WriteLogSettings(dir_.File(L"DbgLog.ini"), dir_.File(L"log.txt"), 3);
  }

  // Mutable access, so a test can set the script before Run() and read the journal afterwards.
  support::FakeDevice& fake() { return fake_; }
  const support::TempDir& dir() const { return dir_; }

  // Runs the host with these calls; its output lines.
  Lines Run(const std::wstring& calls, bool withFake = true) {
    // The host runs in the temp directory. Its command line is the program name followed by the
    // calls, for example L"host.exe load init get".
    support::ProcessOptions o{host_, L"host.exe " + calls, dir_.path()};
    // The fake's environment is what carries the script to the loaded plug-in. The shipped test
    // shows that the shipped DLL ignores it.
    if (withFake) o.env = fake_.Env();
    // These are EXPECTs rather than ASSERTs, so the output is still returned after a timeout or a
    // non-zero exit, and the caller's comparison of the lines still runs.
    auto r = support::RunProcess(o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    // One output line per call, such as "load=ok", "init=0" or "get=0 item=0x1 word=0".
    return support::OutputLines(r.out);
  }

  std::vector<support::LogLine> Log() const {
    return support::ParseLogLines(support::ReadLogLines(dir_.File(L"log.txt")));
  }
  // "LVL message" per line.
  Lines Messages() const { return support::LevelMessages(support::ReadLogLines(dir_.File(L"log.txt"))); }
  // The messages of the lines that `function` wrote, its scope lines included.
  Lines MessagesOf(const std::string& function) const {
    // Rereads the log file on each call, like Messages(), so it reflects everything written up to
    // that moment.
    return support::LevelMessagesOf(support::ReadLogLines(dir_.File(L"log.txt")), function);
  }

  // The device calls that carry data, in order: "hci:<block>", "bt:<code>[ failed]", "sleep:<ms>".
  Lines DeviceSequence() const {
    // For example, a run whose only device call is the set-up's all-radio read gives {"hci:" +
    // Read(0xFFFF)}. Opens, closes and SetupDi calls are left out.
    Lines s;
    for (auto& e : fake_.Journal()) {
      // Register calls are recognised by their code and tested first. Every other DeviceIoControl
      // call falls to the next branch and is shown as a Bluetooth device call.
      if (e.call == "DeviceIoControl" && e["code"] == "0x222880") {
        s.push_back("hci:" + e["in"] + (e["result"] == "ok" ? "" : " failed"));
      } else if (e.call == "DeviceIoControl") {
        s.push_back("bt:" + e["code"] + (e["result"] == "ok" ? "" : " failed"));
      } else if (e.call == "Sleep") {
        // Pauses are kept in the sequence, so the cases can check that "sleep:3000" sits between
        // the two power-on codes and "sleep:100" between the two power-off codes.
        s.push_back("sleep:" + e["ms"]);
      }
    }
    return s;
  }

  // Counts the journal entries of one call whose field `key` equals `value`; each comparison adds
  // 0 or 1. For example, ReadsTheWirelessState counts CloseHandle entries with the register
  // driver's path and expects two per read block.
  size_t CountCalls(const std::string& call, const std::string& key, const std::string& value) const {
    size_t n = 0;
    for (auto& e : fake_.Calls(call)) n += e[key] == value;
    return n;
  }

 private:
  // Must stay declared before host_ and fake_, for the reason given at the constructor.
  support::TempDir dir_;
  std::wstring host_;
  support::FakeDevice fake_;
};

// A register call as DeviceSequence() shows it.
std::string Sent(const std::string& block) { return "hci:" + block; }

// The all-in-one test's key, absent unless a test creates it, with its own
// access list or the one given; gone again afterwards.
class BatteryKey {
 public:
  // The sandbox is constructed first, so the key is created, when asked, before any access list is
  // applied to it. Every case in these files that passes a list also passes present = true.
  explicit BatteryKey(bool present, const wchar_t* access = nullptr) : sandbox_(HKEY_LOCAL_MACHINE, kBatteryKey) {
    if (present) {
      EXPECT_TRUE(sandbox_.CreateKey());
    }
    if (access != nullptr) {
      // Applied only when a list is given. When it is null, the key keeps the list it was created
      // with.
      access_ = std::make_unique<support::KeyAccessList>(HKEY_LOCAL_MACHINE, kBatteryKey, access);
      EXPECT_TRUE(access_->applied());
    }
  }
  // Resetting in the destructor body runs before any member is destroyed. The list is therefore
  // removed before sandbox_ goes, whatever order the fields are declared in.
  ~BatteryKey() { access_.reset(); }  // its own list back, so that the sandbox can remove it

 private:
  // Constructed before access_ because it is declared first.
  support::RegistrySandbox sandbox_;
  std::unique_ptr<support::KeyAccessList> access_;
};

// The wireless messages that reached a window, each with both parameters 0.
int Broadcasts(support::TestWindow& window) {
  // Static, so the name is registered once per test process. RegisterWindowMessageW returns the
  // same id for the same name to every process in the session, and 0 when it fails, which the next
  // line checks.
  static const UINT message =
      RegisterWindowMessageW(L"WM_HOTKEY_WIRELESS_D9026F69-D870-40bb-849F-0BCCEEE76595");
  EXPECT_NE(0u, message);
  // Messages already taken are not counted again. BroadcastGoesOutBeforeEachChange relies on this:
  // it drains the window once before any run, then expects 2, 1 and 0 from its three hosts in
  // turn.
  auto taken = window.Take(message);
  for (const MSG& m : taken) {
    EXPECT_EQ(0u, m.wParam);
    EXPECT_EQ(0, m.lParam);
  }
  // The count covers only the messages registered under this name; other messages the window
  // received are left out.
  return static_cast<int>(taken.size());
}

}  // namespace

// A probe open with KEY_READ decides the expected lines. Success expects the airplane-mode lines
// and their five set-up writes. Any failure, whether ERROR_FILE_NOT_FOUND or ERROR_ACCESS_DENIED,
// expects the HCI lines and one all-radio read.
TEST(RadioKeyFactory, TheBatteryKeyChoosesTheImplementation) {
  const std::string key = "SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A";
  // In this path "AIOMachine, can't find" is logged after _IsNotAIOMachine has left. In the
  // airplane path, "INHOUSE_MACHINE" is logged inside that function's scope.
  const Lines hci = {"TRC ENTER DllClassFactory::CreateDllInterface", "TRC ENTER DllClassFactory::_IsNotAIOMachine",
                     "TRC LEAVE DllClassFactory::_IsNotAIOMachine", "INF AIOMachine, can't find : " + key,
                     "INF Wireless state will be controlled by HCI", "TRC ***Control by HCI Start***",
                     "TRC LEAVE DllClassFactory::CreateDllInterface"};
  // kOnAnswer answers the set-up's all-radio read with status 0. The read is therefore not retried
  // with a single radio.
  const Lines hciSetUp = {Sent(Read(0xFFFF))};
  const Lines airplane = {"TRC ENTER DllClassFactory::CreateDllInterface",
                          "TRC ENTER DllClassFactory::_IsNotAIOMachine", "INF INHOUSE_MACHINE : " + key,
                          "TRC LEAVE DllClassFactory::_IsNotAIOMachine",
                          "INF Not AIOMachine, register value is found : " + key,
                          "INF Wireless state will be controlled by HID Driver",
                          "TRC ***Wireless control by airplane mode driver start***",
                          "TRC LEAVE DllClassFactory::CreateDllInterface"};
  // Four single-radio writes of state 1 and then the all-radio write, in this order, with no read.
  const Lines airplaneSetUp = {Sent(Write(1, 0x200)), Sent(Write(1, 0x800)), Sent(Write(1, 0x2000)),
                               Sent(Write(1, 0x4000)), Sent(Write(1, 0xFFFF))};
  struct Case {
    const char* name;
    bool keyPresent;
    const wchar_t* access;  // the key's access list, or its own
    LONG openForReading;    // what the platform answers this user
    const Lines& factory;   // the lines of the factory's scope and of the new instance's constructor
    const Lines& sequence;  // the device calls of the set-up
  };
  // The "values only" case shows that a key which exists but refuses KEY_READ is treated like an
  // absent key.
  const Case cases[] = {
      {"battery key absent", false, nullptr, ERROR_FILE_NOT_FOUND, hci, hciSetUp},
      {"battery key present", true, nullptr, ERROR_SUCCESS, airplane, airplaneSetUp},
      {"battery key read only", true, L"D:P(A;;KR;;;WD)", ERROR_SUCCESS, airplane, airplaneSetUp},
      {"battery key present, reading denied", true, L"D:P(D;;KR;;;WD)(A;;KA;;;WD)", ERROR_ACCESS_DENIED, hci,
       hciSetUp},
      {"battery key present, values only", true, L"D:P(A;;0x1;;;WD)", ERROR_ACCESS_DENIED, hci, hciSetUp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scoped to one iteration, so the key and its access list are undone before the next case sets
    // up its own.
    BatteryKey battery(c.keyPresent, c.access);
    HKEY probe = nullptr;
    // Confirms that the sandbox and the list took effect as this user sees them. A set-up failure
    // then stops the case here, not later as wrong factory lines.
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBatteryKey, 0, KEY_READ, &probe);
    if (rc == ERROR_SUCCESS) RegCloseKey(probe);
    ASSERT_EQ(c.openForReading, rc);
    PlugIn p;
    // The last rule carries no block, so it answers every register call that kOnAnswer does not
    // match with status 0. This includes the airplane set-up's writes.
    p.fake().Set({kHciDevice, kOnAnswer, std::string("ioctl ") + kHci + " 0x222880 ok " + Answer(0, 0)});
    // Only load and init are called, so there are exactly two output lines.
    EXPECT_EQ((Lines{"load=ok", "init=0"}), p.Run(L"load init"));
    Lines m = p.Messages();
    // Plus one for the leading ENTER InitializeHotkeyDll line, which keeps the slice below within
    // bounds.
    ASSERT_GE(m.size(), c.factory.size() + 1);
    EXPECT_EQ("TRC ENTER InitializeHotkeyDll", m[0]);
    EXPECT_EQ(c.factory, Lines(m.begin() + 1, m.begin() + 1 + c.factory.size()));
    // The log ends with the initialiser's LEAVE line: nothing is written after init, even when the
    // host exits.
    EXPECT_EQ("TRC LEAVE InitializeHotkeyDll", m.back());
    EXPECT_EQ(c.sequence, p.DeviceSequence());
  }
}

// When the all-radio read is refused, the implementation retries with mask 1 and reads the state
// from bit 9 (0x200) of the value. The all-radio read uses bit 0 only, so 0xFFFE gives 0. On
// failure, the item keeps its preset 0x77.
TEST(RadioKeyHci, ReadsTheWirelessState) {
  struct Case {
    const char* name;
    Lines script;
    const char* item;  // as GetCurrentItem leaves it (preset 0x77)
    Lines reads;       // the blocks of one read
    Lines logged;      // lines of one read, in order
  };
  // Worked example for "refused, single radio: bit 9 on": Read(0xFFFF) is answered with status 1,
  // then Read(1) with value 0x200. The state is 1, so the item becomes 0x1.
  const Case cases[] = {
      {"all radios: on", {kHciDevice, Hci(Read(0xFFFF), Answer(0, 1))}, "0x1", {Sent(Read(0xFFFF))},
       {"INF inReg : AX=0xfe00, BX=0x56, CX=0x0, DX=0xffff", "INF Output Data : Arg0 = 0x0, Arg2 = 0x1",
        "INF Wireless state : 1", "INF Current wirelss status is 1"}},
      {"all radios: only bit 0 counts", {kHciDevice, Hci(Read(0xFFFF), Answer(0, 0xFFFE))}, "0x0",
       {Sent(Read(0xFFFF))}, {"INF Wireless state : 0"}},
      {"refused, single radio: bit 9 on",
       {kHciDevice, Hci(Read(0xFFFF), Answer(1, 0)), Hci(Read(1), Answer(0, 0x200))}, "0x1",
       {Sent(Read(0xFFFF)), Sent(Read(1))},
       {"INF Output Data : Arg0 = 0x1, Arg2 = 0x0", "INF Arg3 = 0xffff failes, try Arg3 = 0x0001",
        "INF inReg : AX=0xfe00, BX=0x56, CX=0x0, DX=0x1", "INF Wireless state : 1"}},
      {"refused, single radio: bit 9 off",
       {kHciDevice, Hci(Read(0xFFFF), Answer(1, 0)), Hci(Read(1), Answer(0, 1))}, "0x0",
       {Sent(Read(0xFFFF)), Sent(Read(1))}, {"INF Wireless state : 0"}},
      {"both refused", {kHciDevice, Hci(Read(0xFFFF), Answer(1, 1)), Hci(Read(1), Answer(2, 0x200))}, "0x77",
       {Sent(Read(0xFFFF)), Sent(Read(1))},
       {"ERR Error Code: 0x80004005", "ERR Get wireless status by HCI failed"}},
      {"the call fails", {kHciDevice, HciFails(Read(0xFFFF))}, "0x77", {Sent(Read(0xFFFF)) + " failed"},
       {"INF Output Data : Arg0 = 0x0, Arg2 = 0x0", "ERR Error Code: 0x80004005", "ERR Error Code: 0x80004005",
        "ERR Get wireless status by HCI failed"}},
      // A short answer is no answer, not a state of 0.
      {"the driver returns less than a block",
       {kHciDevice, Hci(Read(0xFFFF), Answer(0, 1) + " returned 20")}, "0x77", {Sent(Read(0xFFFF))},
       {"ERR Error Code: 0x80004005", "ERR Get wireless status by HCI failed"}},
      {"no HCI driver", {}, "0x77", {},
       {"ERR Error Code: 0x80004003", "ERR Error Code: 0x80004003", "ERR Get wireless status by HCI failed"}},
  };
  // Each case gets a fresh host, directory and absent key, so no state carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatteryKey battery(false);
    PlugIn p;
    p.fake().Set(c.script);
    // GetCurrentItem returns 0 even when the read failed. The failure shows only in the item, left
    // at 0x77, and in the log.
    EXPECT_EQ((Lines{"load=ok", "init=0", std::string("get=0 item=") + c.item + " word=0"}), p.Run(L"load init get"));
    // The set-up and the query read alike.
    Lines twice = c.reads;
    // The set-up during init and the query issue the same blocks. For example, "both refused"
    // expects four entries: 0xFFFF, 1, 0xFFFF, 1.
    twice.insert(twice.end(), c.reads.begin(), c.reads.end());
    EXPECT_EQ(twice, p.DeviceSequence());
    Lines get = p.Messages();
    // Starts at the query's scope, so the set-up's identical read lines cannot satisfy the ordered
    // match.
    auto start = std::find(get.begin(), get.end(), "TRC ENTER GetCurrentItem");
    ASSERT_NE(get.end(), start);
    EXPECT_TRUE(InOrder(Lines(start, get.end()), c.logged));
    // The driver is opened for each call, as it asks, and closed again.
    for (auto& e : p.fake().Calls("CreateFileW")) {
      if (e["path"] != "\\\\.\\QMRBD") continue;
      EXPECT_EQ("0x0", e["access"]);
      EXPECT_EQ("0x1", e["share"]);
      EXPECT_EQ("3", e["disposition"]);
      EXPECT_EQ("0x0", e["flags"]);
    }
    // Two closes per block: one in the set-up and one in the query. "no HCI driver" has no blocks
    // and expects 0; "both refused" has two and expects 4.
    EXPECT_EQ(c.reads.size() * 2, p.CountCalls("CloseHandle", "path", "\\\\.\\qmrbd"));
    // Every DeviceIoControl call in these cases is a register call, since no Bluetooth device is
    // scripted. A block is six 32-bit words, 6 × 4 = 24 bytes, both in and out.
    for (auto& e : p.fake().Calls("DeviceIoControl")) {
      EXPECT_EQ("24", e["inSize"]);
      EXPECT_EQ("24", e["outSize"]);
      EXPECT_EQ("0", e["overlapped"]);
    }
  }
}

// Compares everything from the query's ENTER to the end of the log, so any extra line or missing
// scope fails.
TEST(RadioKeyHci, GetCurrentItemTracesItsCalls) {
  BatteryKey battery(false);
  PlugIn p;
  p.fake().Set({kHciDevice, kOnAnswer});
  p.Run(L"load init get");
  Lines m = p.Messages();
  auto start = std::find(m.begin(), m.end(), "TRC ENTER GetCurrentItem");
  EXPECT_EQ((Lines{"TRC ENTER GetCurrentItem", "TRC ENTER WirelessControlbyHCI::getCurrentItem",
                   "TRC ENTER WirelessControlbyHCI::GetWirelessStatus",
                   "INF inReg : AX=0xfe00, BX=0x56, CX=0x0, DX=0xffff", "TRC ENTER WirelessControlbyHCI::HCIFunction",
                   "INF Output Data : Arg0 = 0x0, Arg2 = 0x1", "TRC LEAVE WirelessControlbyHCI::HCIFunction",
                   "INF Wireless state : 1", "TRC LEAVE WirelessControlbyHCI::GetWirelessStatus",
                   "INF Current wirelss status is 1", "TRC LEAVE WirelessControlbyHCI::getCurrentItem",
                   "TRC LEAVE GetCurrentItem"}),
            Lines(start, m.end()));
}

// From the cases: power-on sends po, pauses 3000 ms, then sends au, and stops if po fails.
// Power-off sends du, pauses 100 ms, then pf, and goes on after du fails.
TEST(RadioKeyHci, SwitchesTheWirelessState) {
  const std::string po = "bt:0x1388000c", au = "bt:0x13880008", du = "bt:0x13880004", pf = "bt:0x13880010";
  // Refusing both all-radio writes with status 1 forces the radio-by-radio path in either
  // direction.
  const Lines allRefused = {Hci(Write(1, 0xFFFF), Answer(1, 0)), Hci(Write(0, 0xFFFF), Answer(1, 0))};
  // The first single radio, 0x200, is accepted for both states. That acceptance is what lets the
  // Bluetooth codes follow.
  const Lines singlesAccepted = {Hci(Write(1, 0x200), Answer(0, 0)), Hci(Write(0, 0x200), Answer(0, 0))};
  const Lines btCodes = {BtCode("0x1388000c", true), BtCode("0x13880008", true), BtCode("0x13880004", true),
                         BtCode("0x13880010", true)};
  // Later singles fail: they are not looked at.
  const Lines laterSinglesFail = {HciFails(Write(1, 0x800)), HciFails(Write(1, 0x2000)), HciFails(Write(1, 0x4000))};
  struct Case {
    const char* name;
    const wchar_t* call;
    Lines script;      // besides the driver, a state read and the Bluetooth device
    Lines sequence;    // the device calls after the set-up's read
    Lines logged;      // in order
  };
  // In the select:0 cases no rule matches the later single writes, and they still appear as
  // failed. A register call that no rule matches is therefore journaled as a failure.
  const Case cases[] = {
      {"on, accepted for all radios", L"select:1", {Hci(Write(1, 0xFFFF), Answer(0, 0))}, {Sent(Write(1, 0xFFFF))},
       {"INF Try to set wireless state to 1", "INF inReg : AX=0xff00, BX=0x56, CX=0x1, DX=0xffff",
        "INF Wireless status after setting is 1"}},
      {"item 2 is off", L"select:2", {Hci(Write(0, 0xFFFF), Answer(0, 0))}, {Sent(Write(0, 0xFFFF))},
       {"INF Try to set wireless state to 0"}},
      {"item 3 is on, through FocusItem", L"focus:3", {Hci(Write(1, 0xFFFF), Answer(0, 0))},
       {Sent(Write(1, 0xFFFF))},
       {"TRC ENTER FocusItem", "TRC ENTER SelectItem", "INF Try to set wireless state to 1", "TRC LEAVE SelectItem",
        "TRC LEAVE FocusItem"}},
      {"on, radio by radio, then Bluetooth power on", L"select:1",
       Join({allRefused, singlesAccepted, laterSinglesFail, btCodes}),
       {Sent(Write(1, 0xFFFF)), Sent(Write(1, 0x200)), Sent(Write(1, 0x800)) + " failed",
        Sent(Write(1, 0x2000)) + " failed", Sent(Write(1, 0x4000)) + " failed", po, "sleep:3000", au},
       {"INF Arg3 = 0xFFFF failes, try Arg3 = 0x0200", "INF inReg : AX=0xff00, BX=0x56, CX=0x1, DX=0x200",
        "INF inReg : AX=0xff00, BX=0x56, CX=0x1, DX=0x800", "INF inReg : AX=0xff00, BX=0x56, CX=0x1, DX=0x2000",
        "INF inReg : AX=0xff00, BX=0x56, CX=0x1, DX=0x4000", "TRC m_BtCtrl Enable wireless on state : 1",
        "TRC PowerOn blue tooth.", "TRC ENTER CBtAcpi::PowerOn", "INF Call IOCTL_RFACPI_BT_BTPO succeed.",
        "TRC LEAVE CBtAcpi::PowerOn", "INF Wireless status after setting is 1"}},
      {"off, radio by radio, then Bluetooth power off", L"select:0", Join({allRefused, singlesAccepted, btCodes}),
       {Sent(Write(0, 0xFFFF)), Sent(Write(0, 0x200)), Sent(Write(0, 0x800)) + " failed",
        Sent(Write(0, 0x2000)) + " failed", Sent(Write(0, 0x4000)) + " failed", du, "sleep:100", pf},
       {"TRC m_BtCtrl Enable wireless on state : 0", "TRC PowerOff blue tooth.", "TRC ENTER CBtAcpi::PowerOff",
        "TRC LEAVE CBtAcpi::PowerOff", "INF Wireless status after setting is 0"}},
      {"power on stops at a failed first code", L"select:1",
       Join({allRefused, singlesAccepted, {BtCode("0x1388000c", false)}}),
       {Sent(Write(1, 0xFFFF)), Sent(Write(1, 0x200)), Sent(Write(1, 0x800)) + " failed",
        Sent(Write(1, 0x2000)) + " failed", Sent(Write(1, 0x4000)) + " failed", po + " failed"},
       {"ERR Call IOCTL_RFACPI_BT_AUSB failed.", "INF Wireless status after setting is 1"}},
      {"power on: the second code fails after the pause", L"select:1",
       Join({allRefused, singlesAccepted, {BtCode("0x1388000c", true), BtCode("0x13880008", false)}}),
       {Sent(Write(1, 0xFFFF)), Sent(Write(1, 0x200)), Sent(Write(1, 0x800)) + " failed",
        Sent(Write(1, 0x2000)) + " failed", Sent(Write(1, 0x4000)) + " failed", po, "sleep:3000", au + " failed"},
       {"INF Call IOCTL_RFACPI_BT_BTPO succeed.", "ERR Call IOCTL_RFACPI_BT_AUSB failed."}},
      {"power off goes on after a failed first code", L"select:0",
       Join({allRefused, singlesAccepted, {BtCode("0x13880004", false), BtCode("0x13880010", true)}}),
       {Sent(Write(0, 0xFFFF)), Sent(Write(0, 0x200)), Sent(Write(0, 0x800)) + " failed",
        Sent(Write(0, 0x2000)) + " failed", Sent(Write(0, 0x4000)) + " failed", du + " failed", "sleep:100", pf},
       {"ERR Call IOCTL_RFACPI_BT_DUSB and IOCTL_RFACPI_BT_BTPF failed.", "INF Wireless status after setting is 0"}},
      {"the first single radio refused", L"select:1",
       Join({allRefused, {Hci(Write(1, 0x200), Answer(1, 0))}, btCodes}),
       {Sent(Write(1, 0xFFFF)), Sent(Write(1, 0x200))},
       {"INF Output Data : Arg0 = 0x1, Arg2 = 0x0", "ERR Error Code: 0x80004005",
        "ERR Set wireless status by HCI failed."}},
  };
  // Every case starts from the absent key, so the HCI implementation handles these calls.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatteryKey battery(false);
    PlugIn p;
    // Driver, state read and Bluetooth device come first, then the case's rules.
    p.fake().Set(Join({{kHciDevice, kOnAnswer}, kBtDevice, c.script}));
    std::wstring call = c.call;
    // The output's name is the call up to its colon. For example, L"focus:3" gives "focus", so the
    // expected line is "focus=0 word=0".
    std::string shown = support::Utf8(call.substr(0, call.find(L':')));
    // Every case returns 0 with word 0, whatever the device answered. Only the sequence and the
    // log tell the cases apart.
    EXPECT_EQ((Lines{"load=ok", "init=0", shown + "=0 word=0"}), p.Run(L"load init " + call));
    // Every sequence begins with the set-up's all-radio read, which kOnAnswer accepts.
    Lines expected = {Sent(Read(0xFFFF))};
    expected.insert(expected.end(), c.sequence.begin(), c.sequence.end());
    EXPECT_EQ(expected, p.DeviceSequence());
    EXPECT_TRUE(InOrder(p.Messages(), c.logged));
  }
}

// With "no HCI driver", no class list is made at all. The search for the Bluetooth device follows
// only a good first read, as the test's name says.
TEST(RadioKeyHci, BluetoothDeviceOpenedAfterAGoodFirstReadAndClosedWithTheInstance) {
  const std::string second = "\\\\?\\acpi#bt2";
  struct Case {
    const char* name;
    Lines script;
    size_t lists;  // of the Bluetooth device's class
    size_t opens;  // of the Bluetooth device
  };
  const Case cases[] = {
      // Only the first interface of the class is tried.
      {"two interfaces", Join({{kHciDevice, kOnAnswer}, kBtDevice,
                               {std::string("interface ") + kBtClass + " " + second, "device " + second}}),
       1, 1},
      {"no HCI driver", kBtDevice, 0, 0},
      // A size answer too small for the record's header is never filled.
      {"detail size too small", {kHciDevice, kOnAnswer, std::string("interface ") + kBtClass + " " + kBt + " size 3",
                                 std::string("device ") + kBt},
       1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatteryKey battery(false);
    PlugIn p;
    p.fake().Set(c.script);
    EXPECT_EQ((Lines{"load=ok", "init=0", "final=0"}), p.Run(L"load init final"));
    auto lists = p.fake().Calls("SetupDiGetClassDevsW");
    auto opens = p.fake().Calls("CreateFileW");
    // Removes the register driver's opens, so `opens` holds only opens of the Bluetooth device.
    std::erase_if(opens, [](const support::JournalEntry& e) { return e["path"] == "\\\\.\\QMRBD"; });
    ASSERT_EQ(c.opens, opens.size());
    // ASSERTs, so the indexing of `lists` and `opens` below stays in range.
    ASSERT_EQ(c.lists, lists.size());
    // Without a list there is no enumeration, detail call or destroy to check.
    if (c.lists == 0) continue;
    EXPECT_EQ(kBtClass, lists[0]["guid"]);
    EXPECT_EQ("0x12", lists[0]["flags"]);
    EXPECT_EQ("null", lists[0]["enumerator"]);
    auto items = p.fake().Calls("SetupDiEnumDeviceInterfaces");
    // Exactly one enumeration, at index 0, so the second interface in "two interfaces" is never
    // asked for.
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ("0", items[0]["index"]);
    // The device list is destroyed once, whether or not the device is opened afterwards.
    EXPECT_EQ(1u, p.fake().Calls("SetupDiDestroyDeviceInfoList").size());
    size_t fills = 0;
    // Only detail calls that filled the record are counted; calls that only asked for its size are
    // left out.
    for (auto& e : p.fake().Calls("SetupDiGetDeviceInterfaceDetailW")) fills += e["detail"] == "set";
    if (c.opens == 0) {
      EXPECT_EQ(0u, fills);
      continue;
    }
    EXPECT_EQ(1u, fills);
    EXPECT_EQ(kBt, opens[0]["path"]);
    // These open parameters differ from the register driver's, which are access 0x0 and share 0x1.
    EXPECT_EQ("0xc0000000", opens[0]["access"]);
    EXPECT_EQ("0x0", opens[0]["share"]);
    EXPECT_EQ("3", opens[0]["disposition"]);
    // Kept open through the finalisation, closed when the instance goes.
    auto j = p.fake().Journal();
    // The journal's last entry being this close shows that no device call follows it: the handle
    // survived the finalisation.
    ASSERT_FALSE(j.empty());
    EXPECT_EQ("CloseHandle", j.back().call);
    EXPECT_EQ(kBt, j.back()["path"]);
    // The finalisation's message comes before the destructor's banner.
    EXPECT_TRUE(InOrder(p.Messages(), {"INF finalizeHotkeyDLL", "TRC ***Control by HCI End***"}));
  }
}

// Each host runs in its own block, so its directory and fake are gone before the next host starts.
// The window outlives all three hosts.
TEST(RadioKeyHci, BroadcastGoesOutBeforeEachChange) {
  BatteryKey battery(false);
  support::TestWindow window(L"RadioKeyBroadcastTest", L"");
  ASSERT_NE(nullptr, window.hwnd());
  // Drains any messages from before, so the counts below are this test's alone.
  Broadcasts(window);
  {
    PlugIn p;
    p.fake().Set({kHciDevice, kOnAnswer, Hci(Write(1, 0xFFFF), Answer(0, 0)), Hci(Write(0, 0xFFFF), Answer(0, 0))});
    EXPECT_EQ((Lines{"load=ok", "init=0", "select=0 word=0", "select=0 word=0"}),
              p.Run(L"load init select:1 select:0"));
    // One message for each of the two selections.
    EXPECT_EQ(2, Broadcasts(window));
    // In each selection the message goes out before the register is written.
    Lines select = p.MessagesOf("WirelessControlbyHCI::selectItem");
    EXPECT_EQ((Lines{"TRC ENTER WirelessControlbyHCI::selectItem", "INF BroadcastSystemMessage WM_HOTKEY_WIRELESS",
                     "INF Try to set wireless state to 1", "INF Wireless status after setting is 1",
                     "TRC LEAVE WirelessControlbyHCI::selectItem", "TRC ENTER WirelessControlbyHCI::selectItem",
                     "INF BroadcastSystemMessage WM_HOTKEY_WIRELESS", "INF Try to set wireless state to 0",
                     "INF Wireless status after setting is 0", "TRC LEAVE WirelessControlbyHCI::selectItem"}),
              select);
  }
  {
    // Without the driver the message still goes out; the write then fails.
    PlugIn p;
    // No script is set, so the register driver is missing.
    EXPECT_EQ((Lines{"load=ok", "init=0", "select=0 word=0"}), p.Run(L"load init select:1"));
    EXPECT_EQ(1, Broadcasts(window));
    EXPECT_TRUE(InOrder(p.Messages(), {"INF BroadcastSystemMessage WM_HOTKEY_WIRELESS", "ERR Error Code: 0x80004003",
                                       "ERR Set wireless status by HCI failed."}));
  }
  {
    // The airplane-mode toggle sends none.
    BatteryKey present(true);
    PlugIn p;
    p.fake().Set(Join({{kHciDevice}, kButtonDevice}));
    EXPECT_EQ((Lines{"load=ok", "init=0", "select=0 word=0"}), p.Run(L"load init select:1"));
    EXPECT_EQ(0, Broadcasts(window));
  }
}

// Both the all-radio write and the first single write are refused, so the selection of 1 fails.
// The following get reads the driver's state and reports 0x0, not the 1 that was asked for.
TEST(RadioKeyHci, ReadAfterAFailedWriteReportsTheMachine) {
  BatteryKey battery(false);
  PlugIn p;
  p.fake().Set({kHciDevice, Hci(Read(0xFFFF), Answer(0, 0)), Hci(Write(1, 0xFFFF), Answer(1, 0)),
                Hci(Write(1, 0x200), Answer(1, 0))});
  EXPECT_EQ((Lines{"load=ok", "init=0", "select=0 word=0", "get=0 item=0x0 word=0"}),
            p.Run(L"load init select:1 get"));
}

// The same two-byte report goes out for select:0, select:1 and focus:1 alike. Get and display only
// trace, and a second final finds no instance.
TEST(RadioKeyAirplane, SetUpSwitchesEveryRadioOnThenTogglesThroughTheButtonDevice) {
  BatteryKey battery(true);
  PlugIn p;
  // Whatever the driver answers to the set-up's writes is not looked at.
  p.fake().Set(Join({{kHciDevice, std::string("ioctl ") + kHci + " 0x222880 ok " + Answer(1, 0xFFFFFFFF)},
                     kButtonDevice}));
  // Get leaves the preset 0x77 in place: this implementation does not read the state.
  EXPECT_EQ((Lines{"load=ok", "init=0", "select=0 word=0", "select=0 word=0", "focus=0 word=0",
                   "get=0 item=0x77 word=0", "display=0 words=0,0,0", "final=0", "final=0"}),
            p.Run(L"load init select:0 select:1 focus:1 get display final final"));
  EXPECT_EQ((Lines{Sent(Write(1, 0x200)), Sent(Write(1, 0x800)), Sent(Write(1, 0x2000)), Sent(Write(1, 0x4000)),
                   Sent(Write(1, 0xFFFF))}),
            p.DeviceSequence());
  // The writes come before the search.
  auto j = p.fake().Journal();
  // firstList starts at j.size(), past any index, so it takes only the index of the first list.
  size_t lastWrite = 0, firstList = j.size();
  for (size_t i = 0; i < j.size(); ++i) {
    if (j[i].call == "DeviceIoControl") lastWrite = i;
    if (j[i].call == "SetupDiGetClassDevsW" && firstList == j.size()) firstList = i;
  }
  EXPECT_LT(lastWrite, firstList);
  // The same two bytes for every item, each through a fresh open of the kept path.
  auto reports = p.fake().Calls("HidD_SetOutputReport");
  // One report per call: select:0, select:1 and focus:1.
  ASSERT_EQ(3u, reports.size());
  for (auto& r : reports) {
    EXPECT_EQ("0201", r["report"]);
    EXPECT_EQ("2", r["length"]);
    EXPECT_EQ(kButton, r["path"]);
  }
  // Four opens and four closes: one for each of the three reports, plus one more.
  EXPECT_EQ(4u, p.CountCalls("CreateFileW", "path", kButton));
  EXPECT_EQ(4u, p.CountCalls("CloseHandle", "path", kButton));
  Lines m = p.Messages();
  // The driver's answer 0xFFFFFFFF is logged here in decimal, as -1. The HCI implementation logs
  // its answers in hex.
  EXPECT_TRUE(InOrder(m, {"INF Output Data : Arg0 = 1, Arg2 = -1",
                          "INF HID Device GUID : 4d1e55b2-f16f-11cf-88cb001111000030",
                          "TRC LEAVE WirelessControlbyAirplaneModeDriver::initializeHotkeyDll"}));
  // The airplane path writes neither hDevInfo lines nor register-block lines.
  for (auto& l : m) EXPECT_EQ(std::string::npos, l.find("hDevInfo[")) << l;
  for (auto& l : m) EXPECT_EQ(std::string::npos, l.find("inReg")) << l;
  Lines send = p.MessagesOf("WirelessControlbyAirplaneModeDriver::SetAirplaneModeOnOff");
  // Six lines for each of the three calls; only the first call's lines are compared.
  ASSERT_EQ(18u, send.size());
  EXPECT_EQ((Lines{"TRC ENTER WirelessControlbyAirplaneModeDriver::SetAirplaneModeOnOff", "INF before CreateFile",
                   "INF device path : \\\\?\\hid#button", "INF after CreateFile", "INF after HidD_SetOutputReport",
                   "TRC LEAVE WirelessControlbyAirplaneModeDriver::SetAirplaneModeOnOff"}),
            Lines(send.begin(), send.begin() + 6));
  EXPECT_EQ((Lines{"TRC ENTER WirelessControlbyAirplaneModeDriver::getCurrentItem",
                   "INF It is not necessary on non-AIO machine to get the wireless state.",
                   "TRC LEAVE WirelessControlbyAirplaneModeDriver::getCurrentItem"}),
            p.MessagesOf("WirelessControlbyAirplaneModeDriver::getCurrentItem"));
  // The first final destroys the instance, and its banner falls inside that FinalizeHotkeyDll
  // scope. The second final only traces its own scope.
  EXPECT_TRUE(InOrder(m, {"TRC ENTER WirelessControlbyAirplaneModeDriver::finalizeHotkeyDll",
                          "TRC LEAVE WirelessControlbyAirplaneModeDriver::finalizeHotkeyDll",
                          "TRC ***Wireless control by airplane mode driver over***", "TRC LEAVE FinalizeHotkeyDll",
                          "TRC ENTER FinalizeHotkeyDll", "TRC LEAVE FinalizeHotkeyDll"}));
}

// Every failure still returns 0 from each export, and no report reaches the device.
TEST(RadioKeyAirplane, FailuresLeaveTheExportsAtZero) {
  const std::string hidIface = std::string("interface ") + kHidClass + " " + kButton;
  struct Case {
    const char* name;
    Lines script;
    size_t reports;  // reports that reached the device
    Lines logged;
  };
  // The first case expects five 0x80004003 errors, one for each set-up write, since no driver can
  // be opened. "opens 1" in the last case lets the button device open once, enough for the search,
  // so the report's open fails.
  const Case cases[] = {
      {"no HCI driver and no button device", {}, 0,
       {"ERR Error Code: 0x80004003", "ERR Error Code: 0x80004003", "ERR Error Code: 0x80004003",
        "ERR Error Code: 0x80004003", "ERR Error Code: 0x80004003",
        "INF HID Device GUID : 4d1e55b2-f16f-11cf-88cb001111000030", "ERR Find Hid Device failed!",
        "TRC ENTER WirelessControlbyAirplaneModeDriver::SetAirplaneModeOnOff", "ERR Error Code: 0x80004003",
        "ERR Setting airplane mode by driver failed"}},
      {"no list of HID interfaces", {std::string("classdevs ") + kHidClass + " fail"}, 0,
       {"ERR Error Code: 0x80004005", "ERR Find Hid Device failed!", "ERR Setting airplane mode by driver failed"}},
      {"detail size too small", Join({{hidIface + " size 4"}, Lines(kButtonDevice.begin() + 1, kButtonDevice.end())}),
       0,
       {"INF SetupDiGetDeviceInterfaceDetail failed!!", "ERR Find Hid Device failed!",
        "ERR Setting airplane mode by driver failed"}},
      {"report refused", Join({kButtonDevice, {std::string("report ") + kButton + " fail"}}), 0,
       {"INF after CreateFile", "ERR Error Code: 0x80004005", "ERR Setting airplane mode by driver failed"}},
      {"device gone after the search",
       {hidIface, std::string("device ") + kButton + " opens 1", std::string("hid ") + kButton + " 0x5664 0x0101"}, 0,
       {"INF before CreateFile", "INF device path : \\\\?\\hid#button", "ERR Error Code: 0x80004003",
        "ERR Setting airplane mode by driver failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatteryKey battery(true);
    PlugIn p;
    p.fake().Set(c.script);
    EXPECT_EQ((Lines{"load=ok", "init=0", "select=0 word=0", "final=0"}), p.Run(L"load init select:1 final"));
    // Only reports the device accepted are counted, so a refused report counts 0.
    EXPECT_EQ(c.reports, p.CountCalls("HidD_SetOutputReport", "result", "ok"));
    EXPECT_TRUE(InOrder(p.Messages(), c.logged));
  }
}

// Without init, every export only traces, and the journal stays empty: no device call is made.
// dual-null returns -1 and logs 0xffffffff, while dual returns 0 with value 0x55.
TEST(RadioKeyContract, CallsWithoutAnInstanceOnlyTrace) {
  BatteryKey battery(false);
  PlugIn p;
  p.fake().Set({kHciDevice, kOnAnswer});
  EXPECT_EQ((Lines{"load=ok", "get=0 item=0x77 word=0", "select=0 word=0", "focus=0 word=0", "display=0 words=0,0,0",
                   "final=0", "dual=0 value=0x55", "dual=-1"}),
            p.Run(L"load get select:1 focus:1 display final dual dual-null"));
  EXPECT_TRUE(p.fake().Journal().empty());
  EXPECT_EQ((Lines{"TRC ENTER GetCurrentItem", "TRC LEAVE GetCurrentItem", "TRC ENTER SelectItem",
                   "TRC LEAVE SelectItem", "TRC ENTER FocusItem", "TRC ENTER SelectItem", "TRC LEAVE SelectItem",
                   "TRC LEAVE FocusItem", "TRC ENTER GetDisplayItemInfo", "TRC LEAVE GetDisplayItemInfo",
                   "TRC ENTER FinalizeHotkeyDll", "TRC LEAVE FinalizeHotkeyDll", "TRC ENTER IsDualBrtCtrl",
                   "TRC LEAVE IsDualBrtCtrl", "TRC ENTER IsDualBrtCtrl", "ERR Error Code: 0xffffffff",
                   "TRC LEAVE IsDualBrtCtrl"}),
            p.Messages());
}

TEST(RadioKeyContract, GetCurrentItemRefusesANullItem) {
  BatteryKey battery(false);
  PlugIn p;
  p.fake().Set({kHciDevice, kOnAnswer});
  // get-null returns 0 but prints no item. The second get still reads the state normally.
  EXPECT_EQ((Lines{"load=ok", "init=0", "get=0", "get=0 item=0x1 word=0"}), p.Run(L"load init get-null get"));
  // Refused before any read: only the set-up's and the second query's.
  EXPECT_EQ((Lines{Sent(Read(0xFFFF)), Sent(Read(0xFFFF))}), p.DeviceSequence());
  Lines m = p.MessagesOf("WirelessControlbyHCI::getCurrentItem");
  // Checked first, so the three-line slice below stays in range.
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ((Lines{"TRC ENTER WirelessControlbyHCI::getCurrentItem", "ERR Error Code: 0x80004003",
                   "TRC LEAVE WirelessControlbyHCI::getCurrentItem"}),
            Lines(m.begin(), m.begin() + 3));
}

// key+ lies between the two inits, and the second init chooses the HID driver. The factory
// therefore looks at the key again on each initialize, after the old instance has been finalised
// and destroyed.
TEST(RadioKeyContract, SecondInitializeReplacesTheInstanceAndChoosesAgain) {
  BatteryKey battery(false);
  PlugIn p;
  p.fake().Set(Join({{kHciDevice, kOnAnswer}, kBtDevice, kButtonDevice}));
  EXPECT_EQ((Lines{"load=ok", "init=0", "key+=0", "init=0", "final=0"}), p.Run(L"load init key+ init final"));
  Lines m = p.Messages();
  // Starts one past the first line, so the first init's ENTER is skipped.
  auto second = std::find(m.begin() + 1, m.end(), "TRC ENTER InitializeHotkeyDll");
  ASSERT_NE(m.end(), second);
  EXPECT_EQ((Lines{"TRC ENTER InitializeHotkeyDll", "TRC ENTER WirelessControlbyHCI::finalizeHotkeyDll",
                   "INF finalizeHotkeyDLL", "TRC LEAVE WirelessControlbyHCI::finalizeHotkeyDll",
                   "TRC ***Control by HCI End***", "TRC ENTER DllClassFactory::CreateDllInterface",
                   "TRC ENTER DllClassFactory::_IsNotAIOMachine"}),
            Lines(second, second + 7));
  // The final at the end destroys the second, airplane-mode instance.
  EXPECT_TRUE(InOrder(Lines(second, m.end()), {"INF Wireless state will be controlled by HID Driver",
                                               "TRC ***Wireless control by airplane mode driver over***"}));
  // The first instance's Bluetooth device is closed before the new one's set-up writes.
  auto j = p.fake().Journal();
  // Both start at j.size(). `closed` ends at the last close of the Bluetooth device, and
  // `firstWrite` at the first airplane set-up write.
  size_t closed = j.size(), firstWrite = j.size();
  for (size_t i = 0; i < j.size(); ++i) {
    if (j[i].call == "CloseHandle" && j[i]["path"] == kBt) closed = i;
    if (j[i].call == "DeviceIoControl" && j[i]["in"] == Write(1, 0x200) && firstWrite == j.size()) firstWrite = i;
  }
  EXPECT_LT(closed, firstWrite);
  // Confirms that the set-up write happened at all. Otherwise the sentinel alone would satisfy the
  // comparison above.
  EXPECT_LT(firstWrite, j.size());
}

TEST(RadioKeyContract, UnloadDestroysTheInstanceButProcessExitDoesNot) {
  struct Case {
    const char* name;
    bool keyPresent;
    const wchar_t* calls;
    size_t btOpens, btCloses;
    const char* banner;  // the destructor's line, when the instance is destroyed
  };
  // "freed and loaded again" expects two opens, two closes and two banners. "still loaded at exit"
  // expects an open with no close and no banner. The airplane case opens no Bluetooth device but
  // still writes its banner once.
  const Case cases[] = {
      {"freed without finalising", false, L"load init free", 1, 1, "TRC ***Control by HCI End***"},
      {"freed and loaded again", false, L"load init free load init free", 2, 2, "TRC ***Control by HCI End***"},
      {"still loaded at exit", false, L"load init", 1, 0, nullptr},
      {"airplane toggle freed", true, L"load init free", 0, 0,
       "TRC ***Wireless control by airplane mode driver over***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatteryKey battery(c.keyPresent);
    PlugIn p;
    p.fake().Set(Join({{kHciDevice, kOnAnswer}, kBtDevice, kButtonDevice}));
    Lines out = p.Run(c.calls);
    // Any other output line, such as an unexpected free result, fails here.
    for (auto& l : out) EXPECT_TRUE(l == "load=ok" || l == "init=0" || l == "free=1") << l;
    EXPECT_EQ(c.btOpens, p.CountCalls("CreateFileW", "path", kBt));
    EXPECT_EQ(c.btCloses, p.CountCalls("CloseHandle", "path", kBt));
    Lines m = p.Messages();
    size_t banners = 0;
    // With a null banner, the && stops before comparing, so `banners` stays 0.
    for (auto& l : m) banners += c.banner && l == c.banner;
    if (!c.banner) {
      // Without an unload, neither the HCI banner nor the finalisation's message appears, even
      // though the process exits.
      for (auto& l : m) EXPECT_EQ(std::string::npos, l.find("End***")) << l;
      for (auto& l : m) EXPECT_NE("INF finalizeHotkeyDLL", l);
    } else {
      // One banner per destroyed instance. The airplane case opens nothing, so it expects 1.
      EXPECT_EQ(c.btOpens ? c.btOpens : 1, banners);
      // The banner is the log's last line: nothing is written after the instance goes.
      EXPECT_EQ(c.banner, m.back());
    }
  }
}

// Both the shipped DLL and the test build must export seven names, reach the same functions by
// ordinal, have no eighth ordinal and no GetCustomItemText export.
TEST(RadioKeyExports, TheSevenResolveByNameAndOrdinal) {
  const wchar_t* dlls[] = {KBD_BIN_RadioKey, KBD_BIN_RadioKey_test};
  for (const wchar_t* dll : dlls) {
    SCOPED_TRACE(support::Utf8(dll));
    PlugIn p(dll);
    EXPECT_EQ((Lines{"load=ok", "name=RadioKey.dll names=7 ordinals=same ordinal8=none GetCustomItemText=none"}),
              p.Run(L"load ordinals"));
  }
}

// The shipped DLL finds no devices. It still returns 0 from every export, and each implementation
// logs its own failures in order.
TEST(RadioKeyShipped, WithoutDevicesEveryRoadFailsSafely) {
  struct Case {
    bool keyPresent;
    Lines logged;
  };
  const Case cases[] = {
      {false,
       {"INF Wireless state will be controlled by HCI", "ERR Error Code: 0x80004003",
        "ERR Get wireless status by HCI failed", "ERR Get wireless status by HCI failed",
        "INF BroadcastSystemMessage WM_HOTKEY_WIRELESS", "ERR Set wireless status by HCI failed.",
        "INF finalizeHotkeyDLL", "TRC ***Control by HCI End***"}},
      {true,
       {"INF Wireless state will be controlled by HID Driver", "ERR Error Code: 0x80004003",
        "ERR Find Hid Device failed!", "INF It is not necessary on non-AIO machine to get the wireless state.",
        "ERR Setting airplane mode by driver failed", "TRC ***Wireless control by airplane mode driver over***"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyPresent ? "battery key present" : "battery key absent");
    BatteryKey battery(c.keyPresent);
    PlugIn p(KBD_BIN_RadioKey);
    // A device script in the environment changes nothing for the shipped DLL.
    p.fake().Set(Join({{kHciDevice, kOnAnswer}, kBtDevice, kButtonDevice}));
    // The outputs match the test build's failure paths, with the item left at its preset 0x77.
    EXPECT_EQ((Lines{"load=ok", "init=0", "get=0 item=0x77 word=0", "select=0 word=0", "final=0"}),
              p.Run(L"load init get select:1 final"));
    // No journal file is written: the shipped DLL never reaches the fake.
    EXPECT_FALSE(support::FileExists(p.fake().journal()));
    EXPECT_TRUE(InOrder(p.Messages(), c.logged));
  }
}
