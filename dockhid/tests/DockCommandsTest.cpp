// The command exports: argument checks, the request each one sends, the
// reply tests and outputs, and what is left when the dock does not answer.
#include <functional>

#include "DockFixture.h"

using namespace docktest;
using support::Hex;
using support::UsbPath;

namespace {

// Fill value that shows an output the call did not write.
constexpr int kUnset = 0x5A5A5A5A;

// What a call wrote: the int outputs and the two version bytes.
struct Outputs {
  int first = kUnset;
  int second = kUnset;
  unsigned char bytes[2] = {0x5A, 0x5A};
  // All four outputs are compared, so a call that writes an output it should leave alone fails the
  // case.
  bool operator==(const Outputs& o) const {
    return first == o.first && second == o.second && bytes[0] == o.bytes[0] && bytes[1] == o.bytes[1];
  }
};

void PrintTo(const Outputs& o, std::ostream* os) {
  *os << std::hex << "{0x" << o.first << ", 0x" << o.second << ", 0x" << int(o.bytes[0]) << ", 0x" << int(o.bytes[1])
      << "}";
}

// Only the outputs given differ from the fill; Out(0x03, 0x02) means first 0x03, second 0x02,
// version bytes untouched.
Outputs Out(int first, int second = kUnset, int b0 = 0x5A, int b1 = 0x5A) {
  Outputs o;
  o.first = first;
  o.second = second;
  o.bytes[0] = static_cast<unsigned char>(b0);
  o.bytes[1] = static_cast<unsigned char>(b1);
  return o;
}

using Call = std::function<BOOLEAN(const DockExports&, Outputs&)>;

// One export call, the command word it must send, the reply word the fake dock gives, and the
// expected result and outputs.
struct CommandCase {
  const char* name;
  Call call;
  uint16_t word;   // the command word sent
  uint16_t reply;  // the dock's reply word (the command's low byte echoed)
  bool result;
  Outputs outputs;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Adapts an argument-free export, named by its slot in DockExports, to the common Call shape.
Call Plain(BOOLEAN(__cdecl* DockExports::*f)()) {
  return [f](const DockExports& x, Outputs&) { return (x.*f)(); };
}
const Call kBattery = [](const DockExports& x, Outputs& o) { return x.GetBatteryStatus(&o.first); };
const Call kOverlay = [](const DockExports& x, Outputs& o) { return x.OverlayStatus(&o.first); };
const Call kBackLightStatus = [](const DockExports& x, Outputs& o) { return x.BackLightStatus(&o.first, &o.second); };
const Call kTouchpad = [](const DockExports& x, Outputs& o) { return x.TouchpadVersion(o.bytes); };
Call Backlight(unsigned mode, unsigned level) {
  return [=](const DockExports& x, Outputs&) { return x.SetBackLight(mode, level); };
}

const Outputs kNone;

// The words follow from the calls: SetBackLight mode 0 sends 0x000A whatever the level, mode 1
// sends 0x010A, mode 2 puts the level in the high byte over 0x0B, so level 128 gives 0x800B.
// GetBatteryStatus fails when bit 2 of the reply is set: 0x00F3 and 0xFFFB have it clear, 0x0004
// and 0x8135 have it set and leave 0. BackLightStatus splits 0x0203 into first 0x03 and second
// 0x02; TouchpadVersion stores 0x0A05 as bytes 0x05, 0x0A.
const CommandCase kCommands[] = {
    {"NonJpMode1FnEnable", Plain(&DockExports::NonJpMode1FnEnable), 0x0001, 0x0001, true, kNone},
    {"NonJpMode1FnEnableOtherReply", Plain(&DockExports::NonJpMode1FnEnable), 0x0001, 0x0101, false, kNone},
    {"NonJpMode1FnDisable", Plain(&DockExports::NonJpMode1FnDisable), 0x0002, 0x0001, true, kNone},
    {"NonJpMode1FnDisableReplyZero", Plain(&DockExports::NonJpMode1FnDisable), 0x0002, 0x0000, false, kNone},
    {"NonJpMode2FnEnable", Plain(&DockExports::NonJpMode2FnEnable), 0x0003, 0x0001, true, kNone},
    {"NonJpMode2FnEnableOtherReply", Plain(&DockExports::NonJpMode2FnEnable), 0x0003, 0x0002, false, kNone},
    {"NonJpMode2FnDisable", Plain(&DockExports::NonJpMode2FnDisable), 0x0004, 0x0001, true, kNone},
    {"NonJpMode2FnDisableOtherReply", Plain(&DockExports::NonJpMode2FnDisable), 0x0004, 0x8001, false, kNone},
    {"JpMode2FnEnable", Plain(&DockExports::JpMode2FnEnable), 0x0005, 0x0001, true, kNone},
    {"JpMode2FnEnableOtherReply", Plain(&DockExports::JpMode2FnEnable), 0x0005, 0x0100, false, kNone},
    {"JpMode2FnDisable", Plain(&DockExports::JpMode2FnDisable), 0x0006, 0x0001, true, kNone},
    {"JpMode2FnDisableOtherReply", Plain(&DockExports::JpMode2FnDisable), 0x0006, 0x0003, false, kNone},
    {"GetBatteryStatus", kBattery, 0x0007, 0x00F3, true, Out(0xF3)},
    {"GetBatteryStatusFullWord", kBattery, 0x0007, 0xFFFB, true, Out(0xFFFB)},
    {"GetBatteryStatusFaultBit", kBattery, 0x0007, 0x0004, false, Out(0)},
    {"GetBatteryStatusFaultBitAmongOthers", kBattery, 0x0007, 0x8135, false, Out(0)},
    {"OverlayStatus", kOverlay, 0x0008, 0xABCD, true, Out(0xABCD)},
    {"OverlayStatusZero", kOverlay, 0x0008, 0x0000, true, Out(0)},
    {"SetBackLightModeZeroIgnoresLevel", Backlight(0, 999), 0x000A, 0x0001, true, kNone},
    {"SetBackLightModeZeroOtherReply", Backlight(0, 0), 0x000A, 0x0101, false, kNone},
    {"SetBackLightModeOne", Backlight(1, 0), 0x010A, 0x0101, true, kNone},
    {"SetBackLightModeOneReplyOne", Backlight(1, 77), 0x010A, 0x0001, false, kNone},
    {"SetBackLightLevelOne", Backlight(2, 1), 0x010B, 0x0001, true, kNone},
    {"SetBackLightLevel255", Backlight(2, 255), 0xFF0B, 0x0001, true, kNone},
    {"SetBackLightLevelOtherReply", Backlight(2, 128), 0x800B, 0x0101, false, kNone},
    {"BackLightStatus", kBackLightStatus, 0x000C, 0x0203, true, Out(0x03, 0x02)},
    {"BackLightStatusHighByte", kBackLightStatus, 0x000C, 0xFF00, true, Out(0x00, 0xFF)},
    {"TouchpadVersion", kTouchpad, 0x000D, 0x0A05, true, Out(kUnset, kUnset, 0x05, 0x0A)},
};

class DockCommand : public DockTest, public ::testing::WithParamInterface<CommandCase> {};

}  // namespace

TEST_P(DockCommand, SendsItsWordAndTestsTheReply) {
  const CommandCase& c = GetParam();
  // Port 2 of a two-port root hub holds the dock, so the request must name port 2 on the root
  // hub's path.
  RootWithDock(2, 2);
  tree_.Answer(kRoot, 2, c.word, c.reply);
  Outputs o;
  EXPECT_EQ(c.result ? 1 : 0, c.call(*Lib(), o));
  EXPECT_EQ(c.outputs, o);
  // One request on the dock's hub: GET_DESCRIPTOR type 0x18 index 0x34, the word in wIndex, 8 bytes.
  EXPECT_EQ(std::vector<std::string>{Lower(UsbPath(kRoot)) + " " + Hex(support::UsbDockRequest(2, c.word))},
            DockRequests());
  // Every handle the walk and the command opened must be closed again.
  ExpectAllClosed();
}

INSTANTIATE_TEST_SUITE_P(Exports, DockCommand, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The exports with outputs, and what a failed call leaves in them.
struct FailureCase {
  const char* name;
  Call call;
  uint16_t word;
  Outputs left;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// What a failed call leaves: status outputs become 0, TouchpadVersion zeroes both bytes, and
// exports without outputs change nothing.
const FailureCase kFailures[] = {
    {"NonJpMode1FnEnable", Plain(&DockExports::NonJpMode1FnEnable), 0x0001, kNone},
    {"GetBatteryStatus", kBattery, 0x0007, Out(0)},
    {"OverlayStatus", kOverlay, 0x0008, Out(0)},
    {"SetBackLight", Backlight(2, 40), 0x280B, kNone},
    {"BackLightStatus", kBackLightStatus, 0x000C, Out(0)},
    {"TouchpadVersion", kTouchpad, 0x000D, Out(kUnset, kUnset, 0, 0)},
};

class DockCommandFails : public DockTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  // `requests` is how many descriptor requests the failure sends: 0 when no dock is found or its
  // hub does not open, 1 when the dock was asked.
  void Expect(const char* why, size_t requests) {
    const FailureCase& c = GetParam();
    Outputs o;
    EXPECT_EQ(0, c.call(*Lib(), o)) << why;
    EXPECT_EQ(c.left, o) << why;
    EXPECT_EQ(requests, DockRequests().size()) << why;
    ExpectAllClosed();
  }
};

}  // namespace

TEST_P(DockCommandFails, WithoutDock) {
  RootWithDock(3, 0);
  // A device on port 1 whose pair is not in DockIdTable, so the walk matches nothing.
  tree_.Device(kRoot, 1, 0x046D, 0xC077);
  Expect("no dock", 0);
}

TEST_P(DockCommandFails, WhenTheReplyDoesNotEchoTheCommand) {
  RootWithDock(1, 1);
  // The echo byte is the command's low byte plus one, so it can never match.
  tree_.Reply(kRoot, 1, GetParam().word, static_cast<uint8_t>(GetParam().word + 1), 0x0001);
  Expect("echo differs", 1);
}

TEST_P(DockCommandFails, WhenTheReplyIsEmpty) {
  // Every command word here has a nonzero low byte, so data left at zero cannot echo it.
  RootWithDock(1, 1);
  // The request comes back as sent: no data byte echoes the command.
  fake_.Line("ioctl " + UsbPath(kRoot) + " 0x220410 ok " + Hex(support::UsbDockRequest(1, GetParam().word)) +
             " returned 12");
  Expect("nothing echoed", 1);
}

TEST_P(DockCommandFails, WhenTheRequestFails) {
  RootWithDock(1, 1);
  // The descriptor request fails with an error code, so no reply is read.
  fake_.Line("ioctl " + UsbPath(kRoot) + " 0x220410 fail 31");
  Expect("request failed", 1);
}

TEST_P(DockCommandFails, WhenTheHubDoesNotOpenAgain) {
  fake_.Line("device " + UsbPath(kRoot) + " opens 1");  // the walk's open succeeds, the command's not
  RootWithDock(1, 1);
  tree_.Answer(kRoot, 1, GetParam().word, 0x0001);
  Expect("hub gone", 0);
  // The last open is the second attempt on the hub, made after the walk.
  EXPECT_EQ(UsbPath(kRoot), OpenedPaths().back());
}

INSTANTIATE_TEST_SUITE_P(Exports, DockCommandFails, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct RefusedCase {
  const char* name;
  Call call;
  Outputs left;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class DockRefused : public DockTest, public ::testing::WithParamInterface<RefusedCase> {};

const RefusedCase kRefused[] = {
    {"GetBatteryStatusNull", [](const DockExports& x, Outputs&) { return x.GetBatteryStatus(nullptr); }, kNone},
    {"OverlayStatusNull", [](const DockExports& x, Outputs&) { return x.OverlayStatus(nullptr); }, kNone},
    {"BackLightStatusFirstNull",
     [](const DockExports& x, Outputs& o) { return x.BackLightStatus(nullptr, &o.second); }, kNone},
    {"BackLightStatusSecondNull",
     [](const DockExports& x, Outputs& o) { return x.BackLightStatus(&o.first, nullptr); }, kNone},
    {"TouchpadVersionNull", [](const DockExports& x, Outputs&) { return x.TouchpadVersion(nullptr); }, kNone},
    {"SetBackLightModeThree", Backlight(3, 1), kNone},
    {"SetBackLightModeHuge", Backlight(0xFFFFFFFFu, 1), kNone},
    {"SetBackLightLevelZero", Backlight(2, 0), kNone},
    {"SetBackLightLevel256", Backlight(2, 256), kNone},
    {"SetBackLightLevelHuge", Backlight(2, 0x10000FFu), kNone},
};

}  // namespace

// Arguments are checked before any device is touched: replies are ready for every word, yet the
// call returns 0 and the fake records nothing. A null output pointer, a mode above 2, and a level
// of 0 or above 255 are each refused.
TEST_P(DockRefused, BeforeAnyWalk) {
  RootWithDock(1, 1);
  for (uint16_t word : {0x000A, 0x010A, 0x000B, 0xFF0B, 0x000C, 0x000D, 0x0007, 0x0008}) {
    tree_.Answer(kRoot, 1, word, 0x0101);
  }
  Outputs o;
  EXPECT_EQ(0, GetParam().call(*Lib(), o));
  EXPECT_EQ(GetParam().left, o);
  EXPECT_TRUE(fake_.Journal().empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, DockRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DockTest, EveryCommandWalksTheTreeAgain) {
  RootWithDock(1, 1);
  tree_.Answer(kRoot, 1, 0x0008, 0x0007);
  int overlay = 0;
  EXPECT_EQ(1, Lib()->OverlayStatus(&overlay));
  EXPECT_EQ(1, Lib()->OverlayStatus(&overlay));
  // Two calls at 12 opens each make 24.
  EXPECT_EQ(2u * 10 + 2 * 2, OpenedPaths().size());  // per call: ten controllers, the root hub, the command's hub

  // The dock is unplugged: the next command finds nothing and sends nothing.
  fake_.Set({"device \\\\.\\HCD0", "ioctl \\\\.\\HCD0 0x220408 ok " + Hex(support::UsbRootHubName(L"ROOT0")),
             "device " + UsbPath(kRoot), "ioctl " + UsbPath(kRoot) + " 0x220408 ok " + Hex(support::UsbNodeInformation(1))});
  fake_.ClearJournal();
  // Seeded so the check below shows the failed call wrote 0.
  overlay = 99;
  EXPECT_EQ(0, Lib()->OverlayStatus(&overlay));
  EXPECT_EQ(0, overlay);
  EXPECT_TRUE(DockRequests().empty());
}

namespace {

// Where the dock hangs for one command: on a port of an external hub below
// the root hub of host controller 0.
struct DockPlace {
  std::string root;
  std::string hub;
  int port;
};

// Two placements of the dock for the same loaded library.
struct MoveCase {
  const char* name;
  DockPlace first;
  DockPlace second;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class DockMoved : public DockTest, public ::testing::WithParamInterface<MoveCase> {
 protected:
  // A fresh tree with the dock at `place`, answering the overlay command.
  void Plug(const DockPlace& place, uint16_t reply) {
    // Clears the fake's setup and journal so the next walk sees only the new tree.
    fake_.Set({});
    fake_.ClearJournal();
    // A device whose pair is not in DockIdTable on port 1 of the root hub, the external hub on
    // port 2, and the dock as 0x0D62, 0xD660 on `place.port` of that hub.
    tree_.Controller(0, place.root).Hub(place.root, 2).Device(place.root, 1, 0x046D, 0xC077);
    tree_.ChildHub(place.root, 2, place.hub).Hub(place.hub, place.port);
    tree_.Device(place.hub, place.port, 0x0D62, 0xD660).Answer(place.hub, place.port, 0x0008, reply);
  }
  void ExpectSentTo(const DockPlace& place) {
    EXPECT_EQ(std::vector<std::string>{Lower(UsbPath(place.hub)) + " " +
                                       Hex(support::UsbDockRequest(static_cast<uint32_t>(place.port), 8))},
              DockRequests());
    // The command opens the dock's hub after the walk, so the last path opened must be the hub the
    // latest walk found.
    EXPECT_EQ(UsbPath(place.hub), OpenedPaths().back());
    ExpectAllClosed();
  }
};

// The hub paths change length both ways, and in the third case the new name "HUB" is the start of
// the old "HUB_TWO", so any bytes kept from the old path would show in the second request.
const MoveCase kMoves[] = {
    {"ToAHubWithAShorterName", {"ROOT_HUB_OF_CONTROLLER_ZERO", "EXTERNAL_HUB_WITH_A_LONG_NAME", 3}, {"R0", "EXT", 2}},
    {"ToAHubWithALongerName", {"R0", "EXT", 2}, {"ROOT_HUB_OF_CONTROLLER_ZERO", "EXTERNAL_HUB_WITH_A_LONG_NAME", 3}},
    {"ToAHubWhoseNameStartsTheOldOne", {"ROOT0", "HUB_TWO", 4}, {"ROOT0", "HUB", 1}},
};

}  // namespace

// One load, two commands: the dock is moved in between, and the second
// command goes where the second walk found it, not where the first did.
TEST_P(DockMoved, SecondCommandGoesToTheNewHub) {
  const MoveCase& c = GetParam();
  Plug(c.first, 0x1111);
  int overlay = 0;
  ASSERT_EQ(1, Lib()->OverlayStatus(&overlay));
  EXPECT_EQ(0x1111, overlay);
  ExpectSentTo(c.first);

  Plug(c.second, 0x2222);
  EXPECT_EQ(1, Lib()->OverlayStatus(&overlay));
  EXPECT_EQ(0x2222, overlay);
  ExpectSentTo(c.second);
}

INSTANTIATE_TEST_SUITE_P(Moves, DockMoved, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DockTest, GetDllVersionIs263WithoutTouchingAnyDevice) {
  // The version needs no walk: the journal stays empty even with a dock in the tree.
  EXPECT_EQ(263, Lib()->GetDllVersion());
  RootWithDock(1, 1);
  EXPECT_EQ(263, Lib()->GetDllVersion());
  EXPECT_TRUE(fake_.Journal().empty());
}

TEST_F(DockTest, ExportsHaveTheirOrdinals) {
  HMODULE m = Lib().module();
  // kExportNames is in name order, so ordinal n belongs to the n-th name; ordinal 14 must not
  // exist.
  for (int ordinal = 1; ordinal <= 13; ++ordinal) {
    FARPROC byName = GetProcAddress(m, kExportNames[ordinal - 1]);
    ASSERT_NE(nullptr, byName) << kExportNames[ordinal - 1];
    EXPECT_EQ(byName, GetProcAddress(m, MAKEINTRESOURCEA(ordinal))) << kExportNames[ordinal - 1];
  }
  EXPECT_EQ(nullptr, GetProcAddress(m, MAKEINTRESOURCEA(14)));
}
