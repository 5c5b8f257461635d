// A window that stands in for an outside program's window: found by its class
// and title, it keeps what other processes post to it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace support {

// A hidden top-level window of the calling thread. Posted messages wait in
// that thread's queue until Take() removes them.
class TestWindow {
 public:
  TestWindow(const std::wstring& className, const std::wstring& title);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The posted messages numbered `message`, in order, taken off the queue.
  std::vector<MSG> Take(UINT message);

 private:
  std::wstring className_;
  HWND hwnd_ = nullptr;
};

}  // namespace support
