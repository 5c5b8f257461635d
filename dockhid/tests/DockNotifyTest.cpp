// InitfsHid, the notification window and the messages to the caller's window.
#include "DockFixture.h"

#include <dbt.h>

#include "DockVendor.h"

using namespace docktest;

namespace {

const std::string kDockDevice = "\\\\?\\USB#VID_0D62&PID_D660#5&2a0f0c3f&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const std::string kDockHub = "\\\\?\\USB#VID_0D62&PID_D670#6&1b2c&0&2#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
const std::string kMouse = "\\\\?\\USB#VID_046D&PID_C077#5&2a0f0c3f&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

std::string WindowClass(HWND w) {
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  return name;
}

std::vector<Posted> Only(HWND w, UINT message) { return {{w, message, 0, 0}}; }

}  // namespace

class DockInit : public DockTest {
 protected:
  // Initialises with the dock present or absent and checks the first
  // message, which waits in the owner's queue before the window is made.
  void Init(const OwnerWindow& owner, bool present) {
    RootWithDock(2, present ? 2 : 0);
    NotifyCreationWatch watch;
    ASSERT_EQ(1, Lib()->InitfsHid(owner.get()));
    ASSERT_EQ(Only(owner.get(), present ? kArrived : kRemoved), watch.queued());
    ASSERT_EQ(Only(owner.get(), present ? kArrived : kRemoved), TakePosted());
    ASSERT_NE(nullptr, NotifyWindow(owner.get()));
  }
  LRESULT Change(HWND owner, WPARAM event, const std::string& name, long size = -1, DWORD type = 5) {
    return SendDeviceChange(NotifyWindow(owner), event, name, size, type);
  }
};

TEST_F(DockInit, NullWindowIsRefusedAndChangesNothing) {
  EXPECT_EQ(0, Lib()->InitfsHid(nullptr));
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(fake_.Journal().empty());

  OwnerWindow owner;
  Init(owner, false);
  EXPECT_EQ(0, Lib()->InitfsHid(nullptr));
  // Messages still go to the window of the last accepted call.
  Change(owner.get(), DBT_DEVICEARRIVAL, kDockDevice);
  EXPECT_EQ(Only(owner.get(), kArrived), TakePosted());
}

TEST_F(DockInit, DockPresentPostsArrivalThenMakesAHiddenChildWindow) {
  OwnerWindow owner;
  RootWithDock(2, 2);
  NotifyCreationWatch watch;
  EXPECT_EQ(1, Lib()->InitfsHid(owner.get()));
  // Posted first: the message waits in the owner's queue while the window is made.
  EXPECT_EQ(Only(owner.get(), kArrived), watch.queued());
  EXPECT_EQ(Only(owner.get(), kArrived), TakePosted());

  HWND child = NotifyWindow(owner.get());
  ASSERT_NE(nullptr, child);
  EXPECT_EQ(owner.get(), GetParent(child));
  // Made with the owner's instance, which is neither the program's nor the library's.
  ASSERT_NE(GetModuleHandleW(nullptr), OwnerWindow::Instance());
  EXPECT_EQ(OwnerWindow::Instance(), reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(child, GWLP_HINSTANCE)));
  EXPECT_EQ("MY_USB_DLL", WindowClass(child));
  EXPECT_EQ(0, GetWindowTextLengthA(child));
  LONG_PTR style = GetWindowLongPtrA(child, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_FALSE(style & WS_VISIBLE);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(0, r.right - r.left);
  EXPECT_EQ(0, r.bottom - r.top);
  // At the top left corner of the owner's client area.
  POINT origin = {0, 0};
  ClientToScreen(owner.get(), &origin);
  EXPECT_EQ(origin.x, r.left);
  EXPECT_EQ(origin.y, r.top);
  EXPECT_EQ(nullptr, GetMenu(child));
  // The class is registered under the owner's instance alone, ANSI, redrawn on resize.
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  EXPECT_FALSE(GetClassInfoExA(GetModuleHandleW(nullptr), "MY_USB_DLL", &wc));
  EXPECT_FALSE(GetClassInfoExA(Lib().module(), "MY_USB_DLL", &wc));
  ASSERT_TRUE(GetClassInfoExA(OwnerWindow::Instance(), "MY_USB_DLL", &wc));
  EXPECT_EQ(static_cast<UINT>(CS_HREDRAW | CS_VREDRAW), wc.style);
  EXPECT_FALSE(IsWindowUnicode(child));
  EXPECT_EQ(nullptr, wc.hbrBackground);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), wc.hCursor);
  EXPECT_EQ(nullptr, wc.hIcon);
  EXPECT_EQ(nullptr, wc.hIconSm);
  EXPECT_EQ(nullptr, wc.lpszMenuName);
  EXPECT_EQ(0, wc.cbClsExtra);
  EXPECT_EQ(0, wc.cbWndExtra);
  // The walk looked at the tree once; no command was sent.
  EXPECT_EQ(11u, OpenedPaths().size());
  EXPECT_TRUE(DockRequests().empty());
}

TEST_F(DockInit, TwoDocksCountAsPresent) {
  OwnerWindow owner;
  tree_.Controller(0, kRoot).Hub(kRoot, 3).Device(kRoot, 1, 0x0D62, 0xD660).Device(kRoot, 3, 0x0D62, 0x02B0);
  EXPECT_EQ(1, Lib()->InitfsHid(owner.get()));
  EXPECT_EQ(Only(owner.get(), kArrived), TakePosted());
  Change(owner.get(), DBT_DEVICEREMOVECOMPLETE, kDockDevice);
  EXPECT_EQ(Only(owner.get(), kRemoved), TakePosted());
}

TEST_F(DockInit, DockAbsentPostsRemoval) {
  OwnerWindow owner;
  NotifyCreationWatch watch;
  EXPECT_EQ(1, Lib()->InitfsHid(owner.get()));
  EXPECT_EQ(Only(owner.get(), kRemoved), watch.queued());
  EXPECT_EQ(Only(owner.get(), kRemoved), TakePosted());
  EXPECT_NE(nullptr, NotifyWindow(owner.get()));
}

TEST_F(DockInit, SecondCallOnlyRedirectsTheMessages) {
  OwnerWindow first, second;
  Init(first, false);
  fake_.ClearJournal();
  EXPECT_EQ(1, Lib()->InitfsHid(second.get()));
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(fake_.Journal().empty());
  EXPECT_EQ(nullptr, NotifyWindow(second.get()));

  // The window stays under the first owner; its news goes to the second.
  Change(first.get(), DBT_DEVICEARRIVAL, kDockDevice);
  EXPECT_EQ(Only(second.get(), kArrived), TakePosted());
}

TEST_F(DockInit, AfterTheOwnerIsDestroyedTheNextCallStartsOver) {
  OwnerWindow first, second;
  Init(first, false);
  first.Destroy();
  fake_.ClearJournal();
  tree_.Device(kRoot, 1, 0x0D62, 0x02B0);  // the dock is plugged in meanwhile

  NotifyCreationWatch watch;
  EXPECT_EQ(1, Lib()->InitfsHid(second.get()));
  EXPECT_EQ(Only(second.get(), kArrived), watch.queued());
  EXPECT_EQ(Only(second.get(), kArrived), TakePosted());
  EXPECT_EQ(11u, OpenedPaths().size());
  HWND child = NotifyWindow(second.get());
  ASSERT_NE(nullptr, child);
  // The new window counts the dock as present.
  Change(second.get(), DBT_DEVICEARRIVAL, kDockDevice);
  EXPECT_TRUE(TakePosted().empty());
  Change(second.get(), DBT_DEVICEREMOVECOMPLETE, kDockDevice);
  EXPECT_EQ(Only(second.get(), kRemoved), TakePosted());
}

TEST_F(DockInit, AfterTheOwnerIsDestroyedTheDockGoneMeanwhileCountsAsAbsent) {
  OwnerWindow first, second;
  Init(first, true);
  first.Destroy();
  fake_.Set({});  // the dock is unplugged meanwhile
  RootWithDock(2, 0);

  EXPECT_EQ(1, Lib()->InitfsHid(second.get()));
  EXPECT_EQ(Only(second.get(), kRemoved), TakePosted());
  ASSERT_NE(nullptr, NotifyWindow(second.get()));
  // The new window counts the dock as absent.
  Change(second.get(), DBT_DEVICEREMOVECOMPLETE, kDockDevice);
  EXPECT_TRUE(TakePosted().empty());
  Change(second.get(), DBT_DEVICEARRIVAL, kDockDevice);
  EXPECT_EQ(Only(second.get(), kArrived), TakePosted());
}

namespace {

struct ChangeCase {
  const char* name;
  bool present;  // the dock's state at InitfsHid
  WPARAM event;
  std::string deviceName;
  long size;  // record size field; -1: the whole name
  DWORD type;
  UINT posted;  // 0: nothing
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class DockChange : public DockInit, public ::testing::WithParamInterface<ChangeCase> {};

constexpr WPARAM kArrival = DBT_DEVICEARRIVAL;
constexpr WPARAM kRemoval = DBT_DEVICEREMOVECOMPLETE;
constexpr DWORD kInterface = DBT_DEVTYP_DEVICEINTERFACE;

std::string MakerDock() {
  char name[96];
  snprintf(name, sizeof name, "\\\\?\\USB#VID_%04X&PID_0323#7&1&0&3#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
           static_cast<unsigned>(DOCK_MAKER_VENDOR_ID));
  return name;
}

// The name cut right behind `marker` + `extra` characters.
long SizeThrough(const std::string& name, const std::string& marker, size_t extra) {
  return static_cast<long>(28 + name.find(marker) + marker.size() + extra);
}

const ChangeCase kChanges[] = {
    {"ArrivalOfDockWhileAbsent", false, kArrival, kDockDevice, -1, kInterface, kArrived},
    {"ArrivalOfDockHubWhileAbsent", false, kArrival, kDockHub, -1, kInterface, kArrived},
    {"ArrivalOfMakerDockWhileAbsent", false, kArrival, MakerDock(), -1, kInterface, kArrived},
    {"RemovalOfDockWhilePresent", true, kRemoval, kDockDevice, -1, kInterface, kRemoved},
    {"ArrivalWhilePresent", true, kArrival, kDockDevice, -1, kInterface, 0},
    {"RemovalWhileAbsent", false, kRemoval, kDockDevice, -1, kInterface, 0},
    {"OtherDeviceArrives", false, kArrival, kMouse, -1, kInterface, 0},
    {"OtherDeviceLeaves", true, kRemoval, kMouse, -1, kInterface, 0},
    {"NearMissProduct", false, kArrival, "\\\\?\\USB#VID_0D62&PID_D661#5&1", -1, kInterface, 0},
    {"LowerCaseMarkersAndDigits", false, kArrival, "\\\\?\\usb#vid_0d62&pid_d670#5&2a0f0c3f&0&1", -1, kInterface,
     kArrived},
    {"UpperCaseMarkersLowerCaseDigitsArrive", false, kArrival, "\\\\?\\USB#VID_0d62&PID_d660#5&1", -1,
     kInterface, kArrived},
    {"UpperCaseMarkersLowerCaseDigitsLeave", true, kRemoval, "\\\\?\\USB#VID_0d62&PID_d660#5&1", -1, kInterface,
     kRemoved},
    {"PidOnlyBeforeVid", false, kArrival, "\\\\?\\USB&PID_D660#VID_0D62#5&1", -1, kInterface, 0},
    {"NoVidMarker", false, kArrival, "\\\\?\\USB#PID_D660&VID_0D62", -1, kInterface, 0},
    {"QueryRemoveIsNotRemoval", true, DBT_DEVICEQUERYREMOVE, kDockDevice, -1, kInterface, 0},
    {"RemovePendingIsNotRemoval", true, DBT_DEVICEREMOVEPENDING, kDockDevice, -1, kInterface, 0},
    {"VolumeRecordIsNotRead", false, kArrival, kDockDevice, -1, DBT_DEVTYP_VOLUME, 0},
    {"RecordWithoutNameIsNotRead", false, kArrival, kDockDevice, 28, kInterface, 0},
    {"NameEndsBeforePid", false, kArrival, kDockDevice, SizeThrough(kDockDevice, "&PI", 0), kInterface, 0},
    // Digits behind the end of the name count as 0: "D6" reads 0xD600.
    {"NameEndsInsidePidDigits", false, kArrival, kDockDevice, SizeThrough(kDockDevice, "&PID_", 2), kInterface, 0},
    // ... so "D66" reads 0xD660, a dock.
    {"NameEndsBeforeLastZeroDigit", false, kArrival, kDockDevice, SizeThrough(kDockDevice, "&PID_", 3), kInterface,
     kArrived},
    {"IdsBeyondTheFirst259Characters", false, kArrival, std::string(255, 'X') + "#VID_0D62&PID_D660", -1, kInterface,
     0},
    {"VidDigitsCutAt259Characters", false, kArrival, std::string(251, 'X') + "#VID_0D62&PID_D660", -1, kInterface,
     0},
};

}  // namespace

TEST_P(DockChange, PostsOnlyForAChangeOfTheDock) {
  const ChangeCase& c = GetParam();
  OwnerWindow owner;
  Init(owner, c.present);
  EXPECT_EQ(0, Change(owner.get(), c.event, c.deviceName, c.size, c.type));
  if (c.posted) {
    EXPECT_EQ(Only(owner.get(), c.posted), TakePosted());
  } else {
    EXPECT_TRUE(TakePosted().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Notifications, DockChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DockInit, OneMessagePerChangeOfTheDock) {
  OwnerWindow owner;
  Init(owner, false);
  // The dock's device and its hub arrive together.
  Change(owner.get(), kArrival, kDockDevice);
  Change(owner.get(), kArrival, kDockHub);
  EXPECT_EQ(Only(owner.get(), kArrived), TakePosted());
  Change(owner.get(), kRemoval, kDockHub);
  Change(owner.get(), kRemoval, kDockDevice);
  EXPECT_EQ(Only(owner.get(), kRemoved), TakePosted());
  Change(owner.get(), kArrival, kDockHub);
  EXPECT_EQ(Only(owner.get(), kArrived), TakePosted());
  // Nothing of this walks the tree.
  EXPECT_EQ(11u, OpenedPaths().size());
}

TEST_F(DockInit, DeviceChangeWithoutRecordIsIgnored) {
  OwnerWindow owner;
  Init(owner, false);
  EXPECT_EQ(0, SendMessageA(NotifyWindow(owner.get()), WM_DEVICECHANGE, kArrival, 0));
  EXPECT_EQ(0, SendMessageA(NotifyWindow(owner.get()), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(DockInit, ReloadedLibraryMakesItsWindowWithItsOwnProcedure) {
  OwnerWindow first;
  Init(first, false);
  first.Destroy();
  auto base = reinterpret_cast<BYTE*>(Lib().module());
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  SIZE_T size = nt->OptionalHeader.SizeOfImage;
  Lib().Unload();

  // Keep the old place taken, so that the library loads elsewhere.
  void* hole = VirtualAlloc(base, size, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_EQ(base, hole);
  DockLibrary again(support::HostPath(KBD_BIN_DockHid_test));
  ASSERT_TRUE(again.loaded());
  auto newBase = reinterpret_cast<BYTE*>(again.module());
  ASSERT_NE(base, newBase);

  OwnerWindow second;
  EXPECT_EQ(1, again->InitfsHid(second.get()));
  EXPECT_EQ(Only(second.get(), kRemoved), TakePosted());
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExA(OwnerWindow::Instance(), "MY_USB_DLL", &wc));
  auto proc = reinterpret_cast<BYTE*>(wc.lpfnWndProc);
  EXPECT_TRUE(proc >= newBase && proc < newBase + size);
  ASSERT_NE(nullptr, NotifyWindow(second.get()));
  SendDeviceChange(NotifyWindow(second.get()), kArrival, kDockDevice);
  EXPECT_EQ(Only(second.get(), kArrived), TakePosted());
  second.Destroy();
  VirtualFree(hole, 0, MEM_RELEASE);
}

namespace {

const char kUsbDeviceClass[] = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const char kUsbHubClass[] = "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

std::string HandleText(HWND w) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(w)));
  return text;
}

}  // namespace

class DockRegistrations : public DockInit {
 protected:
  std::vector<support::JournalEntry> Registered() const { return fake_.Calls("RegisterDeviceNotificationA"); }
  // The handles given back to the unregistration, in order.
  std::vector<std::string> Unregistered() const {
    std::vector<std::string> out;
    for (auto& e : fake_.Calls("UnregisterDeviceNotification")) out.push_back(e["handle"]);
    return out;
  }
  // Both registrations of the window under `owner`, in order: device, then hub; their handles.
  std::vector<std::string> ExpectRegistered(HWND owner) {
    auto r = Registered();
    EXPECT_EQ(2u, r.size());
    if (r.size() != 2) return {};
    const char* classes[] = {kUsbDeviceClass, kUsbHubClass};
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(HandleText(NotifyWindow(owner)), r[i]["recipient"]);
      EXPECT_EQ("32", r[i]["size"]);
      EXPECT_EQ("5", r[i]["type"]);  // DBT_DEVTYP_DEVICEINTERFACE
      EXPECT_EQ("0", r[i]["reserved"]);
      EXPECT_EQ(classes[i], r[i]["guid"]);
      EXPECT_EQ("0x0", r[i]["flags"]);  // DEVICE_NOTIFY_WINDOW_HANDLE
      EXPECT_EQ("ok", r[i]["result"]);
    }
    EXPECT_NE(r[0]["handle"], r[1]["handle"]);
    return {r[0]["handle"], r[1]["handle"]};
  }
};

TEST_F(DockRegistrations, WindowRegistersForBothClassesAndUnregistersThemWhenDestroyed) {
  OwnerWindow owner;
  Init(owner, true);
  std::vector<std::string> handles = ExpectRegistered(owner.get());
  // Made as the window is created, after the walk.
  auto journal = fake_.Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ("RegisterDeviceNotificationA", journal[journal.size() - 2].call);
  EXPECT_EQ("RegisterDeviceNotificationA", journal.back().call);

  // Kept while the window lives: notifications and further calls leave them alone.
  Change(owner.get(), DBT_DEVICEREMOVECOMPLETE, kDockDevice);
  EXPECT_EQ(Only(owner.get(), kRemoved), TakePosted());
  OwnerWindow other;
  EXPECT_EQ(1, Lib()->InitfsHid(other.get()));
  EXPECT_EQ(2u, Registered().size());
  EXPECT_TRUE(Unregistered().empty());

  // The window goes with its owner and gives back exactly what it got, device first.
  owner.Destroy();
  EXPECT_EQ(handles, Unregistered());
  for (auto& e : fake_.Calls("UnregisterDeviceNotification")) EXPECT_EQ("ok", e["result"]);
  EXPECT_EQ(2u, Registered().size());
}

TEST_F(DockRegistrations, NextWindowRegistersAnewAndGivesBackItsOwn) {
  OwnerWindow first;
  Init(first, false);
  std::vector<std::string> firstHandles = ExpectRegistered(first.get());
  first.Destroy();
  ASSERT_EQ(firstHandles, Unregistered());

  fake_.ClearJournal();
  OwnerWindow second;
  Init(second, false);
  std::vector<std::string> secondHandles = ExpectRegistered(second.get());
  EXPECT_NE(firstHandles, secondHandles);
  EXPECT_TRUE(Unregistered().empty());
  second.Destroy();
  EXPECT_EQ(secondHandles, Unregistered());
}

TEST_F(DockRegistrations, FailedRegistrationIsNotReported) {
  fake_.Line(std::string("devnotify ") + kUsbDeviceClass + " fail");
  OwnerWindow owner;
  Init(owner, false);
  auto r = Registered();
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ(kUsbDeviceClass, r[0]["guid"]);
  EXPECT_NE("ok", r[0]["result"]);
  EXPECT_EQ(kUsbHubClass, r[1]["guid"]);
  EXPECT_EQ("ok", r[1]["result"]);
  // The window still tells of the dock's changes.
  Change(owner.get(), DBT_DEVICEARRIVAL, kDockDevice);
  EXPECT_EQ(Only(owner.get(), kArrived), TakePosted());
  // Of the handles it was given, only the hub's one is live to give back.
  owner.Destroy();
  std::vector<std::string> live;
  for (auto& h : Unregistered()) {
    if (h != "null") live.push_back(h);
  }
  EXPECT_EQ(std::vector<std::string>{r[1]["handle"]}, live);
}

// The shipped build, on the real device calls: there are no USB host
// controllers under Wine, so the dock is absent.
TEST(DockHidShipped, WithoutUsbControllersTheDockIsAbsent) {
  DockLibrary lib(support::HostPath(KBD_BIN_DockHid));
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(263, lib->GetDllVersion());
  OwnerWindow owner;
  NotifyCreationWatch watch;
  EXPECT_EQ(1, lib->InitfsHid(owner.get()));
  EXPECT_EQ(Only(owner.get(), kRemoved), watch.queued());
  EXPECT_EQ(Only(owner.get(), kRemoved), TakePosted());
  EXPECT_NE(nullptr, NotifyWindow(owner.get()));
  int battery = 7;
  EXPECT_EQ(0, lib->GetBatteryStatus(&battery));
  EXPECT_EQ(0, battery);
  EXPECT_EQ(0, lib->NonJpMode1FnEnable());
  owner.Destroy();
}
