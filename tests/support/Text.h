// Small text helpers shared by the test fixtures and the test doubles (header only,
// so that the fakes linked into test builds can use it without the fixtures).
#pragma once

#include <windows.h>

#include <string>

namespace support {

inline std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

inline std::wstring FromUtf8(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Bytes as the fake devices' scripts and journals write them: a run of lower-case hex digits.
inline std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

// The script of a test double, named by an environment variable, and its
// journal "<script>.journal". Without the variable there is neither.
class DoubleScript {
 public:
  explicit DoubleScript(const wchar_t* variable) {
    wchar_t path[1024];
    DWORD n = GetEnvironmentVariableW(variable, path, 1024);
    if (n > 0 && n < 1024) {
      script_ = path;
      journal_ = script_ + L".journal";
    }
  }

  // True, with the new text, when the script was never read or has changed since.
  bool Reload(std::string* text) {
    if (script_.empty()) {
      if (loaded_) return false;
      loaded_ = true;
      text->clear();
      return true;
    }
    std::string now;
    HANDLE f = ::CreateFileW(script_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      char buf[4096];
      DWORD got = 0;
      while (::ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) now.append(buf, got);
      ::CloseHandle(f);
    }
    if (loaded_ && now == text_) return false;
    loaded_ = true;
    text_ = now;
    *text = now;
    return true;
  }

  // Appends one line; several processes may append to one journal.
  void Journal(const std::string& line) const {
    if (journal_.empty()) return;
    std::string text = line + "\r\n";
    HANDLE f = ::CreateFileW(journal_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(f);
  }

 private:
  std::wstring script_;
  std::wstring journal_;
  bool loaded_ = false;
  std::string text_;
};

}  // namespace support
