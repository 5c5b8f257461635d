#include "support/Window.h"

namespace support {

TestWindow::TestWindow(const std::wstring& className, const std::wstring& title) : className_(className) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className_.c_str();
  RegisterClassW(&wc);
  hwnd_ = CreateWindowW(className_.c_str(), title.c_str(), WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                        wc.hInstance, nullptr);
}

TestWindow::~TestWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  UnregisterClassW(className_.c_str(), GetModuleHandleW(nullptr));
}

std::vector<MSG> TestWindow::Take(UINT message) {
  std::vector<MSG> out;
  MSG msg;
  while (hwnd_ && PeekMessageW(&msg, hwnd_, message, message, PM_REMOVE)) out.push_back(msg);
  return out;
}

}  // namespace support
