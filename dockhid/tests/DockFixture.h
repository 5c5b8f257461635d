// DockHid.dll loaded into the test process, its exports, an owner window and
// the USB tree of the fake device it walks.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/FakeDevice.h"
#include "support/Files.h"
#include "support/Text.h"
#include "support/UsbTree.h"

namespace docktest {

// The exports as a caller of the library declares them (C calling convention).
struct DockExports {
  BOOLEAN(__cdecl* InitfsHid)(HWND);
  BOOLEAN(__cdecl* NonJpMode1FnEnable)();
  BOOLEAN(__cdecl* NonJpMode1FnDisable)();
  BOOLEAN(__cdecl* NonJpMode2FnEnable)();
  BOOLEAN(__cdecl* NonJpMode2FnDisable)();
  BOOLEAN(__cdecl* JpMode2FnEnable)();
  BOOLEAN(__cdecl* JpMode2FnDisable)();
  BOOLEAN(__cdecl* GetBatteryStatus)(int*);
  BOOLEAN(__cdecl* OverlayStatus)(int*);
  BOOLEAN(__cdecl* SetBackLight)(unsigned, unsigned);
  BOOLEAN(__cdecl* BackLightStatus)(int*, int*);
  BOOLEAN(__cdecl* TouchpadVersion)(unsigned char*);
  int(__cdecl* GetDllVersion)();
};

// The export names in ordinal order.
extern const char* const kExportNames[13];

class DockLibrary {
 public:
  explicit DockLibrary(const std::wstring& path);
  ~DockLibrary();
  DockLibrary(const DockLibrary&) = delete;
  DockLibrary& operator=(const DockLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  HMODULE module() const { return module_; }
  const DockExports& operator*() const { return x_; }
  const DockExports* operator->() const { return &x_; }
  void Unload();

 private:
  HMODULE module_;
  DockExports x_{};
};

// A hidden top-level window of the test that stands for the caller's window.
// Its class, and so the window, belongs to another module than the test
// program or the library, as a window of the caller's own DLL would.
class OwnerWindow {
 public:
  OwnerWindow();
  ~OwnerWindow();
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND get() const { return hwnd_; }
  void Destroy();

  // The module instance that the owner windows have.
  static HINSTANCE Instance();

 private:
  HWND hwnd_;
};

struct Posted {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Posted&) const = default;
};
void PrintTo(const Posted& p, std::ostream* os);

// The messages from WM_USER up that were posted to this thread, removed from its queue.
std::vector<Posted> TakePosted();

// The library's notification window under `owner`, or null.
HWND NotifyWindow(HWND owner);

// While it lives, notes for every notification window that this thread makes
// the first message from 0x600 to 0x700 that waits in the thread's queue at the
// moment the window is being created (a null entry when none does).
class NotifyCreationWatch {
 public:
  NotifyCreationWatch();
  ~NotifyCreationWatch();
  NotifyCreationWatch(const NotifyCreationWatch&) = delete;
  NotifyCreationWatch& operator=(const NotifyCreationWatch&) = delete;
  const std::vector<Posted>& queued() const { return queued_; }

 private:
  static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam);
  HHOOK hook_;
  std::vector<Posted> queued_;
};

// Sends WM_DEVICECHANGE with a device-interface record naming `name`; `size`
// overrides the record's size field, `type` its device type.
LRESULT SendDeviceChange(HWND window, WPARAM event, const std::string& name, long size = -1, DWORD type = 5);

constexpr UINT kArrived = 0x600;
constexpr UINT kRemoved = 0x700;

// The usual place of the dock in the tests: root hub "ROOT0" of "\\.\HCD0", port 1.
extern const char* const kRoot;

// A scratch folder with the fake device's script, used by this process.
class DockTest : public ::testing::Test {
 protected:
  DockTest();

  // The test build of the library (fake device), loaded on first use.
  DockLibrary& Lib();

  // HCD0 with root hub ROOT0 of `ports` ports and a dock on port `dockPort` (0: none).
  void RootWithDock(int ports, int dockPort, uint16_t vendor = 0x0D62, uint16_t product = 0xD660);

  // Journal views.
  std::vector<support::JournalEntry> Opens() const { return fake_.Calls("CreateFileA"); }
  std::vector<std::string> OpenedPaths() const;
  // The dock commands sent: "<path> <30 request bytes>".
  std::vector<std::string> DockRequests() const;
  // Every successful open was closed again.
  void ExpectAllClosed() const;

  support::TempDir dir_;
  support::FakeDevice fake_;
  support::UsbTree tree_;

 private:
  std::unique_ptr<DockLibrary> lib_;
};

using support::Lower;

}  // namespace docktest
