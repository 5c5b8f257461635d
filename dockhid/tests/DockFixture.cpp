/*
 * Test harness that loads the dock library and observes what it does to devices and windows.
 * DockLibrary loads the built library and binds each export by name into DockExports. DockTest
 * owns a fake device file and a tree builder over it, loads the library on the first Lib call, and
 * reads the fake's journal to list opened paths, descriptor requests and handles left open.
 * OwnerWindow and NotifyCreationWatch give InitfsHid a parent window and record which dock message
 * was already queued when the library's notification window was created; SendDeviceChange feeds
 * that window a hand-built device-change record.
 */
#include "DockFixture.h"

#include <algorithm>
#include <memory>
#include <ostream>

namespace docktest {

// Sorted by name, which ExportsHaveTheirOrdinals takes as ordinals 1 to 13.
const char* const kExportNames[13] = {
    "BackLightStatus",    "GetBatteryStatus",    "GetDllVersion",       "InitfsHid",          "JpMode2FnDisable",
    "JpMode2FnEnable",    "NonJpMode1FnDisable", "NonJpMode1FnEnable",  "NonJpMode2FnDisable", "NonJpMode2FnEnable",
    "OverlayStatus",      "SetBackLight",        "TouchpadVersion"};

const char* const kRoot = "ROOT0";

namespace {

template <class F>
void Bind(HMODULE m, const char* name, F& f) {
  // A name the library does not export leaves the slot null.
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

}  // namespace

DockLibrary::DockLibrary(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {
  // When loading fails no export is bound.
  if (!module_) return;
  Bind(module_, "InitfsHid", x_.InitfsHid);
  Bind(module_, "NonJpMode1FnEnable", x_.NonJpMode1FnEnable);
  Bind(module_, "NonJpMode1FnDisable", x_.NonJpMode1FnDisable);
  Bind(module_, "NonJpMode2FnEnable", x_.NonJpMode2FnEnable);
  Bind(module_, "NonJpMode2FnDisable", x_.NonJpMode2FnDisable);
  Bind(module_, "JpMode2FnEnable", x_.JpMode2FnEnable);
  Bind(module_, "JpMode2FnDisable", x_.JpMode2FnDisable);
  Bind(module_, "GetBatteryStatus", x_.GetBatteryStatus);
  Bind(module_, "OverlayStatus", x_.OverlayStatus);
  Bind(module_, "SetBackLight", x_.SetBackLight);
  Bind(module_, "BackLightStatus", x_.BackLightStatus);
  Bind(module_, "TouchpadVersion", x_.TouchpadVersion);
  Bind(module_, "GetDllVersion", x_.GetDllVersion);
}

DockLibrary::~DockLibrary() { Unload(); }

void DockLibrary::Unload() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  // The slots are cleared so none still points into the freed module.
  x_ = {};
}

namespace {

const wchar_t kOwnerClass[] = L"DockOwnerTest";

// Registered once per process on first use; the owner window needs only default handling.
ATOM OwnerClass() {
  static ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = OwnerWindow::Instance();
    wc.lpszClassName = kOwnerClass;
    return RegisterClassW(&wc);
  }();
  return atom;
}

}  // namespace

// A system library that every process has loaded and that is neither the
// test program nor the library under test.
HINSTANCE OwnerWindow::Instance() { return GetModuleHandleW(L"kernel32.dll"); }

// A top-level window; InitfsHid takes its instance handle to register the notification class.
OwnerWindow::OwnerWindow() {
  OwnerClass();
  hwnd_ = CreateWindowExW(0, kOwnerClass, L"dock owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                          Instance(), nullptr);
}

OwnerWindow::~OwnerWindow() { Destroy(); }

void OwnerWindow::Destroy() {
  if (hwnd_) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

void PrintTo(const Posted& p, std::ostream* os) {
  *os << "{hwnd " << p.window << ", 0x" << std::hex << p.message << ", " << p.wParam << ", " << p.lParam
      << std::dec << "}";
}

// Removes every message from WM_USER to 0x7FFF queued for this thread, which covers
// WM_DOCK_ARRIVED and WM_DOCK_REMOVED, so the next call starts empty.
std::vector<Posted> TakePosted() {
  std::vector<Posted> out;
  MSG m;
  while (PeekMessageW(&m, nullptr, WM_USER, 0x7FFF, PM_REMOVE)) out.push_back({m.hwnd, m.message, m.wParam, m.lParam});
  return out;
}

// Finds the library's child window under `owner` by its class name.
HWND NotifyWindow(HWND owner) { return FindWindowExA(owner, nullptr, "MY_USB_DLL", nullptr); }

namespace {

NotifyCreationWatch* g_watch = nullptr;

}  // namespace

// The CBT hook sees window creations on this thread only; g_watch lets the static callback reach
// the one watch alive.
NotifyCreationWatch::NotifyCreationWatch()
    : hook_(SetWindowsHookExW(WH_CBT, OnCbt, nullptr, GetCurrentThreadId())) {
  EXPECT_NE(nullptr, hook_);
  g_watch = this;
}

NotifyCreationWatch::~NotifyCreationWatch() {
  g_watch = nullptr;
  if (hook_) UnhookWindowsHookEx(hook_);
}

// When a window of the library's class is created, records the first dock message already waiting
// in the queue without removing it, or an empty entry when none waits, so a test can check the
// starting state was posted before the window was made.
LRESULT CALLBACK NotifyCreationWatch::OnCbt(int code, WPARAM wParam, LPARAM lParam) {
  char name[64] = {};
  if (code == HCBT_CREATEWND && g_watch && GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name) &&
      std::string(name) == "MY_USB_DLL") {
    MSG m{};
    if (PeekMessageW(&m, nullptr, kArrived, kRemoved, PM_NOREMOVE | PM_NOYIELD)) {
      g_watch->queued_.push_back({m.hwnd, m.message, m.wParam, m.lParam});
    } else {
      g_watch->queued_.push_back({nullptr, 0, 0, 0});
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Builds a record laid out like DEV_BROADCAST_DEVICEINTERFACE_A: 28 bytes of header and GUID, then
// the name. A negative `size` writes the true size, 28 plus the name and its terminator; any other
// value is written as given. The 64 spare zero bytes keep a stated size up to 64 bytes past the
// name inside the buffer.
LRESULT SendDeviceChange(HWND window, WPARAM event, const std::string& name, long size, DWORD type) {
  // Header (size, type, reserved), class GUID, then the name and its terminator.
  std::vector<char> record(28 + name.size() + 1 + 64, '\0');
  DWORD recordSize = size >= 0 ? static_cast<DWORD>(size) : static_cast<DWORD>(28 + name.size() + 1);
  memcpy(record.data(), &recordSize, 4);
  memcpy(record.data() + 4, &type, 4);
  memcpy(record.data() + 28, name.data(), name.size());
  // Sent rather than posted, so the handler has run by the time this returns and the record is
  // still alive while it runs.
  return SendMessageA(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record.data()));
}

DockTest::DockTest() : fake_(dir_.File(L"device.txt")), tree_(fake_) { fake_.UseInThisProcess(); }

// Loaded on first use, so a test can build the fake tree before the library exists.
DockLibrary& DockTest::Lib() {
  if (!lib_) {
    lib_ = std::make_unique<DockLibrary>(support::HostPath(KBD_BIN_DockHid_test));
    EXPECT_TRUE(lib_->loaded());
  }
  return *lib_;
}

void DockTest::RootWithDock(int ports, int dockPort, uint16_t vendor, uint16_t product) {
  tree_.Controller(0, kRoot).Hub(kRoot, ports);
  // A dockPort of 0 builds the root hub without a dock.
  if (dockPort) tree_.Device(kRoot, dockPort, vendor, product);
}

std::vector<std::string> DockTest::OpenedPaths() const {
  std::vector<std::string> out;
  for (auto& e : Opens()) out.push_back(e["path"]);
  return out;
}

// Descriptor requests only, each given as the path it went to and the request bytes sent.
std::vector<std::string> DockTest::DockRequests() const {
  std::vector<std::string> out;
  for (auto& e : fake_.Calls("DeviceIoControl")) {
    if (e["code"] == "0x220410") out.push_back(e["path"] + " " + e["in"]);
  }
  return out;
}

// Counts successful opens against successful closes over the whole journal.
void DockTest::ExpectAllClosed() const {
  long opened = 0, closed = 0;
  for (auto& e : fake_.Journal()) {
    if (e.call == "CreateFileA" && e["result"] == "ok") ++opened;
    if (e.call == "CloseHandle" && e["result"] == "ok") ++closed;
  }
  EXPECT_EQ(opened, closed);
}

}  // namespace docktest
