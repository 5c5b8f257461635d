// Finding the dock on the USB tree: which hub and port a command goes to,
// walk order, device opens, and answers of the USB drivers that are refused.
#include <functional>

#include "DockFixture.h"
#include "DockVendor.h"

using namespace docktest;
using support::Hex;
using support::UsbPath;
using support::UsbTree;

namespace {

// One tree for the parameterised walk. `tree` builds the USB layout and any extra script lines.
// `hub` and `port` name where the single dock command must go. An empty `hub` means the library
// should find no dock, send nothing and return 0, and then `port` is unused.
struct WalkCase {
  const char* name;
  std::function<void(UsbTree&, support::FakeDevice&)> tree;
  std::string hub;  // where the command goes; empty: no dock found
  int port;
};

// Lets gtest print a case by its name rather than by the bytes of the std::function member.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class DockWalk : public DockTest, public ::testing::WithParamInterface<WalkCase> {};

// The pair most cases use. The cases below show that 0x0D62 with 0xD670 or 0x02B0, and
// DOCK_MAKER_VENDOR_ID with 0x0323, also count as docks, but only as exact vendor and product
// pairs.
const uint16_t kDockVid = 0x0D62, kDockPid = 0xD660;

// The walk does not stop at the first dock. Across controllers and depth-first ports, the last
// dock it meets receives the command.
const WalkCase kWalkCases[] = {
    {"DockOnRootHubPort",
     [](UsbTree& t, auto&) { t.Controller(0, "ROOT0").Hub("ROOT0", 4).Device("ROOT0", 1, 0x046D, 0xC077).Device(
                                 "ROOT0", 3, kDockVid, kDockPid); },
     "ROOT0", 3},
    {"DockOnExternalHubPort",
     [](UsbTree& t, auto&) {
       // The dock sits behind an external hub on root port 2, so the command goes to that hub's
       // path, not the root's.
       t.Controller(0, "ROOT0").Hub("ROOT0", 2).ChildHub("ROOT0", 2, "EXT_A").Hub("EXT_A", 4).Device("EXT_A", 4,
                                                                                                    kDockVid, 0xD670);
     },
     "EXT_A", 4},
    {"DockOnRootPortAfterExternalHub",
     [](UsbTree& t, auto&) {
       // EXT_A on root port 1 is walked first and holds only a mouse. The dock met after coming
       // back up is on root port 2.
       t.Controller(0, "ROOT0").Hub("ROOT0", 3).ChildHub("ROOT0", 1, "EXT_A").Hub("EXT_A", 2);
       t.Device("EXT_A", 1, 0x046D, 0xC077).Device("ROOT0", 2, kDockVid, 0x02B0);
     },
     "ROOT0", 2},
    {"TwoDocksTheLastMetIsKept",
     [](UsbTree& t, auto&) {
       // Three docks in all. The walk meets EXT_A port 2, then ROOT0 port 3, and last the one on
       // controller 2, which wins.
       t.Controller(0, "ROOT0").Hub("ROOT0", 3).ChildHub("ROOT0", 1, "EXT_A").Hub("EXT_A", 2);
       t.Device("EXT_A", 2, kDockVid, kDockPid).Device("ROOT0", 3, kDockVid, kDockPid);
       t.Controller(2, "ROOT2").Hub("ROOT2", 2).Device("ROOT2", 1, kDockVid, 0xD670);
     },
     "ROOT2", 1},
    {"DockOnALaterController",
     [](UsbTree& t, auto&) {
       // Controller 9 is the last of the ten that the walk tries, so a dock there is still found.
       t.Controller(0, "ROOT0").Hub("ROOT0", 1).Device("ROOT0", 1, 0x046D, 0xC077);
       t.Controller(9, "ROOT9").Hub("ROOT9", 2).Device("ROOT9", 2, DOCK_MAKER_VENDOR_ID, 0x0323);
     },
     "ROOT9", 2},
    {"HubWithDockIdsIsWalkedNotCounted",
     [](UsbTree& t, auto&) {
       // The downstream hub carries the dock's own ids. It is entered as a hub and its port 2
       // holds the dock, but the hub itself is never taken as the target.
       t.Controller(0, "ROOT0").Hub("ROOT0", 1).ChildHub("ROOT0", 1, "DOCKHUB", kDockVid, kDockPid).Hub("DOCKHUB", 3);
       t.Device("DOCKHUB", 2, kDockVid, 0xD670);
     },
     "DOCKHUB", 2},
    {"HubWithDockIdsAloneIsNoDock",
     [](UsbTree& t, auto&) {
       // Without a device beneath it, such a hub yields no dock and no command.
       t.Controller(0, "ROOT0").Hub("ROOT0", 1).ChildHub("ROOT0", 1, "DOCKHUB", kDockVid, kDockPid).Hub("DOCKHUB", 2);
     },
     "", 0},
    {"DockNotConnectedIsNotCounted",
     [](UsbTree& t, auto&) {
       // The last argument of Device sets the port's connection status. None of 0, 2, 3 or 6
       // counts as connected, so four docks give no target.
       t.Controller(0, "ROOT0").Hub("ROOT0", 4);
       t.Device("ROOT0", 1, kDockVid, kDockPid, 0).Device("ROOT0", 2, kDockVid, kDockPid, 2);
       t.Device("ROOT0", 3, kDockVid, kDockPid, 3).Device("ROOT0", 4, kDockVid, kDockPid, 6);
     },
     "", 0},
    {"OtherIdsAreNoDock",
     [](UsbTree& t, auto&) {
       // Near misses: one id off, the maker vendor with the wrong product, and the two ids
       // swapped.
       t.Controller(0, "ROOT0").Hub("ROOT0", 5);
       t.Device("ROOT0", 1, kDockVid, 0xD661).Device("ROOT0", 2, 0x0D63, kDockPid);
       t.Device("ROOT0", 3, DOCK_MAKER_VENDOR_ID, kDockPid).Device("ROOT0", 4, kDockVid, 0x0323);
       t.Device("ROOT0", 5, 0xD660, 0x0D62);
     },
     "", 0},
    {"DownstreamHubWithoutNameIsNotWalked",
     [](UsbTree& t, support::FakeDevice& f) {
       // Hub("EXT_A") exists, but port 1 of ROOT0 is scripted by hand as a hub.
       t.Controller(0, "ROOT0").Hub("ROOT0", 1).Hub("EXT_A", 1).Device("EXT_A", 1, kDockVid, kDockPid);
       // Its name reply (0x220414) is only 10 bytes, so it holds no name, EXT_A is never opened,
       // and its dock stays unseen.
       f.Line("ioctl " + UsbPath("ROOT0") + " 0x22040c in 01000000 ok " +
              Hex(support::UsbConnectionInformation(1, 0x0424, 0x2514, true, 1)));
       // A name record of 10 bytes: the port has no name.
       f.Line("ioctl " + UsbPath("ROOT0") + " 0x220414 in 01000000 ok " +
              Hex(support::UsbConnectionName(1, L"EXT_A", 10)));
     },
     "", 0},
    {"FailingPortIsPassedOver",
     [](UsbTree& t, support::FakeDevice& f) {
       t.Controller(0, "ROOT0").Hub("ROOT0", 3).Device("ROOT0", 3, kDockVid, kDockPid);
       // Port 2's connection request fails. The walk goes on to port 3 instead of giving up on the
       // hub.
       f.Line("ioctl " + UsbPath("ROOT0") + " 0x22040c in 01000000 fail 31");  // port 2 has no rule at all
     },
     "ROOT0", 3},
    {"ControllerWithoutRootHubNameIsPassedOver",
     [](UsbTree& t, support::FakeDevice& f) {
       // HCD0 opens, but its root hub name request fails, so ROOT0, though scripted with a dock,
       // is never reached. Controller 1 supplies the dock.
       f.Line("device \\\\.\\HCD0").Line("ioctl \\\\.\\HCD0 0x220408 fail 31");
       t.Hub("ROOT0", 1).Device("ROOT0", 1, kDockVid, kDockPid);  // would be HCD0's
       t.Controller(1, "ROOT1").Hub("ROOT1", 1).Device("ROOT1", 1, kDockVid, kDockPid);
     },
     "ROOT1", 1},
    {"HubWithoutNodeInformationIsPassedOver",
     [](UsbTree& t, support::FakeDevice& f) {
       t.Controller(0, "ROOT0").Hub("ROOT0", 2).ChildHub("ROOT0", 1, "EXT_A").Device("ROOT0", 2, kDockVid, kDockPid);
       // EXT_A opens but gives no node information. The scripted dock on its port 1 would be found
       // only if the walk read its ports anyway, so ROOT0 port 2 winning shows that it does not.
       f.Line("device " + UsbPath("EXT_A"));  // opens, but answers no node information
       f.Line("ioctl " + UsbPath("EXT_A") + " 0x22040c in 01000000 ok " +
              Hex(support::UsbConnectionInformation(1, kDockVid, kDockPid, false, 1)));
     },
     "ROOT0", 2},
};

}  // namespace

TEST_P(DockWalk, CommandGoesToTheHubAndPortOfTheDock) {
  const WalkCase& c = GetParam();
  c.tree(tree_, fake_);
  // Answer's third argument matches the command number placed in the request: 1 here for
  // NonJpMode1FnEnable, 5 for JpMode2FnEnable below. The fourth is the reply value, as 0x42
  // becomes the overlay status further down.
  if (!c.hub.empty()) tree_.Answer(c.hub, c.port, 0x0001, 0x0001);

  // Returns 1 only when a dock was found and its hub answered.
  EXPECT_EQ(c.hub.empty() ? 0 : 1, Lib()->NonJpMode1FnEnable());

  if (c.hub.empty()) {
    EXPECT_TRUE(DockRequests().empty());
  } else {
    // Exactly one 30-byte request, journalled under the lower-cased hub path with the dock's port
    // and command 1.
    EXPECT_EQ(std::vector<std::string>{Lower(UsbPath(c.hub)) + " " + Hex(support::UsbDockRequest(c.port, 1))},
              DockRequests());
    // The command's own open of the hub is the last one.
    EXPECT_EQ(UsbPath(c.hub), OpenedPaths().back());
  }
  // This includes the command's own open of the hub, not just the walk's opens.
  ExpectAllClosed();
}

INSTANTIATE_TEST_SUITE_P(Trees, DockWalk, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With an empty script every controller open fails. The walk still tries HCD0 to HCD9, opening for
// GENERIC_WRITE with FILE_SHARE_WRITE and OPEN_EXISTING, and sends no request.
TEST_F(DockTest, WalkTriesEveryControllerAndOpensWithWriteAccess) {
  EXPECT_EQ(0, Lib()->NonJpMode1FnEnable());
  std::vector<std::string> want;
  for (int n = 0; n < 10; ++n) want.push_back("\\\\.\\HCD" + std::to_string(n));
  EXPECT_EQ(want, OpenedPaths());
  for (auto& e : Opens()) {
    EXPECT_EQ("0x40000000", e["access"]);
    EXPECT_EQ("0x2", e["share"]);
    EXPECT_EQ("0", e["security"]);
    EXPECT_EQ("3", e["disposition"]);
    EXPECT_EQ("0x0", e["flags"]);
    EXPECT_EQ("0", e["template"]);
  }
  EXPECT_TRUE(fake_.Calls("DeviceIoControl").empty());
}

TEST_F(DockTest, WalkIsDepthFirstInPortOrderAndClosesEveryNode) {
  // ROOT0 has three ports: a mouse, EXT_A and another mouse. EXT_A holds a mouse and the dock on
  // its port 2. A second controller has one more mouse.
  tree_.Controller(0, kRoot).Hub(kRoot, 3).Device(kRoot, 1, 0x046D, 0xC077).ChildHub(kRoot, 2, "EXT_A");
  tree_.Hub("EXT_A", 2).Device("EXT_A", 1, 0x046D, 0xC31C).Device("EXT_A", 2, 0x0D62, 0xD660);
  tree_.Device(kRoot, 3, 0x046D, 0xC077);
  tree_.Controller(1, "ROOT1").Hub("ROOT1", 1).Device("ROOT1", 1, 0x046D, 0xC077);
  tree_.Answer("EXT_A", 2, 0x0008, 0x0042);
  int overlay = -1;
  ASSERT_EQ(1, Lib()->OverlayStatus(&overlay));
  EXPECT_EQ(0x42, overlay);

  // Every call in order, shortened to what the walk decides.
  std::vector<std::string> seen;
  // Journal paths of ioctls come out lower-cased, while opens keep the case the library passed.
  for (auto& e : fake_.Journal()) {
    if (e.call == "CreateFileA") {
      seen.push_back("open " + e["path"] + (e["result"] == "ok" ? "" : " failed"));
    } else if (e.call == "CloseHandle") {
      seen.push_back("close " + e["path"]);
    } else if (e["code"] == "0x22040c") {
      // The first input byte of a connection request is the port number, so "01" means port 1.
      seen.push_back("port " + e["in"].substr(0, 2) + " of " + e["path"]);
    } else {
      seen.push_back(e["code"] + " " + e["path"] + " in " + e["inSize"] + " out " + e["outSize"]);
    }
  }
  // Each name comes in two steps, first a short size request and then one of exactly the reported
  // size (6 then 16, 10 then 20). The same 0x220408 code asks a controller for its root hub name
  // and a hub for its node information. EXT_A is entered between ROOT0's ports 2 and 3 and closed
  // before port 3. The command reopens EXT_A only after all ten controllers are done.
  const std::vector<std::string> want = {
      "open \\\\.\\HCD0",
      "0x220408 \\\\.\\hcd0 in 0 out 6",
      "0x220408 \\\\.\\hcd0 in 0 out 16",
      "open \\\\.\\ROOT0",
      "0x220408 \\\\.\\root0 in 76 out 76",
      "port 01 of \\\\.\\root0",
      "port 02 of \\\\.\\root0",
      "0x220414 \\\\.\\root0 in 10 out 10",
      "0x220414 \\\\.\\root0 in 20 out 20",
      "open \\\\.\\EXT_A",
      "0x220408 \\\\.\\ext_a in 76 out 76",
      "port 01 of \\\\.\\ext_a",
      "port 02 of \\\\.\\ext_a",
      "close \\\\.\\ext_a",
      "port 03 of \\\\.\\root0",
      "close \\\\.\\root0",
      "close \\\\.\\hcd0",
      "open \\\\.\\HCD1",
      "0x220408 \\\\.\\hcd1 in 0 out 6",
      "0x220408 \\\\.\\hcd1 in 0 out 16",
      "open \\\\.\\ROOT1",
      "0x220408 \\\\.\\root1 in 76 out 76",
      "port 01 of \\\\.\\root1",
      "close \\\\.\\root1",
      "close \\\\.\\hcd1",
      "open \\\\.\\HCD2 failed",
      "open \\\\.\\HCD3 failed",
      "open \\\\.\\HCD4 failed",
      "open \\\\.\\HCD5 failed",
      "open \\\\.\\HCD6 failed",
      "open \\\\.\\HCD7 failed",
      "open \\\\.\\HCD8 failed",
      "open \\\\.\\HCD9 failed",
      "open \\\\.\\EXT_A",
      "0x220410 \\\\.\\ext_a in 30 out 30",
      "close \\\\.\\ext_a",
  };
  EXPECT_EQ(want, seen);
  // Synchronous requests, each with a count of the bytes returned.
  auto ports = fake_.Calls("DeviceIoControl");
  // Every request passes a returned-bytes pointer and no OVERLAPPED structure.
  for (auto& e : ports) {
    EXPECT_EQ("set", e["returned"]);
    EXPECT_EQ("0", e["overlapped"]);
  }
  // Each port's connection record goes in and comes back whole, with room for 30 pipes.
  std::erase_if(ports, [](const support::JournalEntry& e) { return e["code"] != "0x22040c"; });
  // Six connection requests: three ports on ROOT0, two on EXT_A and one on ROOT1.
  EXPECT_EQ(6u, ports.size());
  for (auto& e : ports) {
    EXPECT_EQ("365", e["inSize"]);
    EXPECT_EQ("365", e["outSize"]);
  }
}

// Names and lengths that the USB drivers report are not trusted.
namespace {

// A reported hub name and whether the library may open "\\.\" + name.
struct NameCase {
  const char* name;
  std::string hubName;  // the name the driver reports
  bool opened;          // "\\.\" + name is opened
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class HubNames : public DockTest, public ::testing::WithParamInterface<NameCase> {};

// The prefix adds four characters: 255 + 4 = 259 fits a 260-character buffer with its terminator,
// while 256 + 4 = 260 does not. A 259-character name fits such a buffer alone but not with the
// prefix.
const NameCase kNameCases[] = {
    {"PathOf259CharactersIsOpened", std::string(255, 'H'), true},
    {"PathOf260CharactersIsRefused", std::string(256, 'H'), false},
    {"NameThatFitsButPathNotIsRefused", std::string(259, 'H'), false},
    {"NameOver259BytesIsRefused", std::string(300, 'H'), false},
};

}  // namespace

TEST_P(HubNames, RootHubNameMustFitThePathWhole) {
  const NameCase& c = GetParam();
  tree_.Controller(0, c.hubName).Hub(c.hubName, 1).Device(c.hubName, 1, 0x0D62, 0xD660);
  tree_.Answer(c.hubName, 1, 0x0005, 0x0001);
  // Command 5 is only sent, and 1 returned, when the long root hub could be opened.
  EXPECT_EQ(c.opened ? 1 : 0, Lib()->JpMode2FnEnable());
  // No shortened form of the name is ever opened.
  for (auto& path : OpenedPaths()) {
    // The ten controller opens are always made; everything else must be the exact full name.
    if (path.rfind("\\\\.\\HCD", 0) == 0) continue;
    EXPECT_TRUE(c.opened) << path;
    EXPECT_EQ(UsbPath(c.hubName), path);
  }
}

TEST_P(HubNames, DownstreamHubNameMustFitThePathWhole) {
  const NameCase& c = GetParam();
  // The root hub's port 1 holds a dock too. When the child hub is refused, that dock is the last
  // met, and the request still targets port 1.
  tree_.Controller(0, kRoot).Hub(kRoot, 2).Device(kRoot, 1, 0x0D62, 0xD670).ChildHub(kRoot, 2, c.hubName);
  tree_.Hub(c.hubName, 1).Device(c.hubName, 1, 0x0D62, 0xD660);
  tree_.Answer(c.hubName, 1, 0x0005, 0x0001).Answer(kRoot, 1, 0x0005, 0x0001);
  ASSERT_EQ(1, Lib()->JpMode2FnEnable());
  // Without the downstream hub the dock on the root port stays the last one met.
  EXPECT_EQ(std::vector<std::string>{Lower(UsbPath(c.opened ? c.hubName : kRoot)) + " " +
                                     Hex(support::UsbDockRequest(1, 5))},
            DockRequests());
  for (auto& path : OpenedPaths()) {
    if (path.rfind("\\\\.\\HCD", 0) == 0 || path == UsbPath(kRoot)) continue;
    EXPECT_TRUE(c.opened) << path;
    EXPECT_EQ(UsbPath(c.hubName), path);
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, HubNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A character outside ASCII that the ANSI code page has, and whose ANSI
// bytes are not its UTF-8 ones; 0 when there is none (a UTF-8 code page).
wchar_t AnsiLetter() {
  // Candidates from several scripts, so that most single-byte and multibyte code pages offer one.
  for (wchar_t c : {L'\u00c9', L'\u0416', L'\u03a9', L'\u30a2', L'\u05d0', L'\u0e01'}) {
    const wchar_t text[] = {c, 0};
    char ansi[8] = {};
    BOOL lost = FALSE;
    // A length of -1 converts the terminator as well, so `ansi` ends in zero for the comparison
    // below.
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, &lost);
    if (n > 0 && !lost && support::Utf8(text) != ansi) return c;
  }
  return 0;
}

}  // namespace

TEST_F(DockTest, HubNamesAreOpenedInTheAnsiCodePage) {
  const wchar_t letter = AnsiLetter();
  if (!letter) GTEST_SKIP() << "the ANSI code page " << GetACP() << " is UTF-8";
  const std::wstring root = std::wstring(L"R") + letter + L"T", child = std::wstring(L"HUB_") + letter + letter;
  // The script and the journal write paths in UTF-8.
  const std::string rootName = support::Utf8(root), childName = support::Utf8(child);
  // The controller and name replies are scripted by hand so that the hub names can carry the wide
  // letter.
  fake_.Line("device \\\\.\\HCD0");
  fake_.Line("ioctl \\\\.\\HCD0 0x220408 ok " + Hex(support::UsbRootHubName(root)));
  tree_.Hub(rootName, 1);
  fake_.Line("ioctl " + UsbPath(rootName) + " 0x22040c in 01000000 ok " +
             Hex(support::UsbConnectionInformation(1, 0x0424, 0x2514, true, 1)));
  // Port 1 of the root hub reports a hub, and its name reply names the child.
  fake_.Line("ioctl " + UsbPath(rootName) + " 0x220414 in 01000000 ok " + Hex(support::UsbConnectionName(1, child)));
  tree_.Hub(childName, 2).Device(childName, 2, 0x0D62, 0xD670).Answer(childName, 2, 0x0001, 0x0001);

  EXPECT_EQ(1, Lib()->NonJpMode1FnEnable());
  // Thirteen opens: HCD0, the root, the child, HCD1 to HCD9, and the command's reopen of the
  // child.
  ASSERT_EQ(13u, OpenedPaths().size());
  EXPECT_EQ(UsbPath(rootName), OpenedPaths()[1]);
  EXPECT_EQ(UsbPath(childName), OpenedPaths()[2]);
  EXPECT_EQ(std::vector<std::string>{Lower(UsbPath(childName)) + " " + Hex(support::UsbDockRequest(2, 1))},
            DockRequests());
}

TEST_F(DockTest, RootHubNameLengthTooShortForItsHeaderIsRefused) {
  // Every length of 5 or less is below the 6-byte size reply, and each must be refused before any
  // name is read.
  for (long length : {0L, 4L, 5L}) {
    fake_.Set({"device \\\\.\\HCD0",
               "ioctl \\\\.\\HCD0 0x220408 ok " + Hex(support::UsbRootHubName(L"ROOT0", length)),
               "device \\\\.\\ROOT0"});
    fake_.ClearJournal();
    EXPECT_EQ(0, Lib()->NonJpMode2FnEnable());
    // Only the size question is asked, and nothing below it is opened.
    std::vector<std::string> asked;
    for (auto& e : fake_.Calls("DeviceIoControl")) asked.push_back(e["path"] + " " + e["outSize"]);
    EXPECT_EQ(std::vector<std::string>{"\\\\.\\hcd0 6"}, asked) << length;
    // Only the ten controller opens happen, so ROOT0, though scripted, is never opened.
    EXPECT_EQ(10u, OpenedPaths().size()) << length;
  }
}

TEST_F(DockTest, NamesAreReadOnlyWithinTheLengthTheDriverReported) {
  // Both records claim fewer characters than they carry and have no
  // terminator within that length.
  fake_.Line("device \\\\.\\HCD0");
  // A 4-byte header plus four wide characters gives a length of 12, so the name read is "ROOT",
  // not the whole string.
  fake_.Line("ioctl \\\\.\\HCD0 0x220408 ok " + Hex(support::UsbRootHubName(L"ROOTHUBNAME", 4 + 2 * 4)));
  tree_.Hub("ROOT", 1);
  fake_.Line("ioctl " + UsbPath("ROOT") + " 0x22040c in 01000000 ok " +
             Hex(support::UsbConnectionInformation(1, 0x0424, 0x2514, true, 1)));
  // An 8-byte header plus three characters gives 14, so the child is "EXT".
  fake_.Line("ioctl " + UsbPath("ROOT") + " 0x220414 in 01000000 ok " +
             Hex(support::UsbConnectionName(1, L"EXTERNAL", 8 + 2 * 3)));
  tree_.Hub("EXT", 1).Device("EXT", 1, 0x0D62, 0xD660).Answer("EXT", 1, 0x0006, 0x0001);

  EXPECT_EQ(1, Lib()->JpMode2FnDisable());
  EXPECT_EQ(UsbPath("ROOT"), OpenedPaths()[1]);
  EXPECT_EQ(UsbPath("EXT"), OpenedPaths()[2]);
  // The second requests ask for exactly the reported lengths.
  auto ioctls = fake_.Calls("DeviceIoControl");
  // ioctls[1] is HCD0's second, full-name request. ioctls[5] is the full name request for ROOT's
  // port 1, after node info, the connection request and the size request.
  EXPECT_EQ("12", ioctls[1]["outSize"]);
  EXPECT_EQ("14", ioctls[5]["outSize"]);
}

TEST_F(DockTest, HubThatNamesItselfEndsAtTheDepthLimit) {
  // LOOP lists itself as the hub on its own port 1, so only a depth limit ends the descent, while
  // port 2 at each level still holds the dock.
  tree_.Controller(0, kRoot).Hub(kRoot, 1).ChildHub(kRoot, 1, "LOOP").Hub("LOOP", 2).ChildHub("LOOP", 1, "LOOP");
  tree_.Device("LOOP", 2, 0x0D62, 0xD660).Answer("LOOP", 2, 0x0004, 0x0001);
  EXPECT_EQ(1, Lib()->NonJpMode2FnDisable());
  long loops = 0;
  for (auto& p : OpenedPaths()) loops += p == UsbPath("LOOP");
  // Eight opens of LOOP come from the levels of the walk, plus one from the command for the dock.
  EXPECT_EQ(8 + 1, loops);  // eight levels below the root hub, and the command's own open
  ExpectAllClosed();
}

TEST_F(DockTest, FiveTiersOfExternalHubsAreWalked) {
  // Five external hubs chained by port 1 below the root, with the dock on port 7 of the deepest
  // one.
  tree_.Controller(0, kRoot).Hub(kRoot, 1).ChildHub(kRoot, 1, "TIER1");
  for (int tier = 1; tier < 5; ++tier) {
    std::string hub = "TIER" + std::to_string(tier);
    tree_.Hub(hub, 1).ChildHub(hub, 1, "TIER" + std::to_string(tier + 1));
  }
  tree_.Hub("TIER5", 7).Device("TIER5", 7, 0x0D62, 0x02B0).Answer("TIER5", 7, 0x0003, 0x0001);
  EXPECT_EQ(1, Lib()->NonJpMode2FnEnable());
  EXPECT_EQ(std::vector<std::string>{Lower(UsbPath("TIER5")) + " " + Hex(support::UsbDockRequest(7, 3))},
            DockRequests());
}
