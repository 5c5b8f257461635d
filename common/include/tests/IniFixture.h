// Scratch INI files for the storage tests: written as the test gives them, read
// back as text whatever their encoding.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Files.h"

namespace storage_test {

// Every file gets a name of its own, so no state of an earlier file carries over.
class Scratch {
 public:
  std::wstring NewPath(const std::wstring& ext = L".ini") {
    return dir_.File(L"f" + std::to_wstring(next_++) + ext);
  }
  // A file of ANSI bytes.
  std::wstring Ansi(const std::string& bytes) {
    std::wstring p = NewPath();
    EXPECT_TRUE(support::WriteFileBytes(p, bytes));
    return p;
  }
  // A UTF-16LE file with its byte-order mark.
  std::wstring Utf16(const std::wstring& text) {
    std::wstring p = NewPath();
    EXPECT_TRUE(support::WriteUtf16File(p, text));
    return p;
  }
  const support::TempDir& dir() const { return dir_; }

 private:
  support::TempDir dir_;
  int next_ = 0;
};

inline bool IsUtf16File(const std::wstring& path) {
  return support::ReadFileBytes(path).rfind("\xFF\xFE", 0) == 0;
}

// The file's text: UTF-16LE after a byte-order mark, else the ANSI code page.
inline std::wstring FileText(const std::wstring& path) {
  std::string bytes = support::ReadFileBytes(path);
  if (bytes.rfind("\xFF\xFE", 0) == 0)
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return w;
}

inline std::vector<std::wstring> FileLines(const std::wstring& path) {
  std::wstring text = FileText(path);
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The text after "name=" on the first line that begins with it.
inline std::optional<std::wstring> StoredText(const std::wstring& path, const std::wstring& name) {
  for (const auto& line : FileLines(path)) {
    if (line.rfind(name + L"=", 0) == 0) return line.substr(name.size() + 1);
  }
  return std::nullopt;
}

// The section headers of the file, in order, without their brackets.
inline std::vector<std::wstring> Sections(const std::wstring& path) {
  std::vector<std::wstring> out;
  for (const auto& line : FileLines(path)) {
    if (line.size() >= 2 && line.front() == L'[' && line.back() == L']') out.push_back(line.substr(1, line.size() - 2));
  }
  return out;
}

using Names = std::vector<std::wstring>;
using Bytes = std::vector<uint8_t>;

}  // namespace storage_test
