// Small text helpers shared by the test fixtures and the test doubles (header only,
// so that the fakes linked into test builds can use it without the fixtures).
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// ASCII letters in lower case, every other byte as it is.
inline std::string Lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The parts of `text` that each end at `end` (a line and its CR LF, say); a
// last part without its end is kept as it is, an empty one is no part.
inline std::vector<std::string> Split(const std::string& text, const std::string& end) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size()) {
    parts.push_back(text.substr(start, at - start));
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

// The lines a program wrote to an output stream: split at LF, a CR before it dropped.
inline std::vector<std::string> OutputLines(const std::string& text) {
  std::vector<std::string> lines = Split(text, "\n");
  for (auto& l : lines) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
  }
  return lines;
}

// One line of a test double's script: words separated by blanks, the first
// naming what the line is about.
class ScriptLine {
 public:
  explicit ScriptLine(const std::string& text) : text_(text) {
    for (size_t i = 0; i < text_.size();) {
      if (text_[i] == ' ' || text_[i] == '\t') {
        ++i;
        continue;
      }
      size_t end = text_.find_first_of(" \t", i);
      if (end == std::string::npos) end = text_.size();
      starts_.push_back(i);
      words_.push_back(text_.substr(i, end - i));
      i = end;
    }
  }

  const std::string& kind() const { return words_.empty() ? text_ : words_[0]; }
  // The words after the kind; an empty one past the last.
  size_t size() const { return words_.empty() ? 0 : words_.size() - 1; }
  std::string operator[](size_t i) const { return i + 1 < words_.size() ? words_[i + 1] : std::string(); }
  // The line from word i on as it is written, blanks inside it kept.
  std::string From(size_t i) const { return i + 1 < words_.size() ? text_.substr(starts_[i + 1]) : std::string(); }
  bool empty() const { return words_.empty(); }

 private:
  std::string text_;
  std::vector<std::string> words_;
  std::vector<size_t> starts_;
};

// The lines of a script (CR LF or LF ends) that say something: blank lines
// and comment lines, whose first word begins with "#", are left out.
inline std::vector<ScriptLine> ScriptLines(const std::string& script) {
  std::vector<ScriptLine> out;
  for (const auto& text : OutputLines(script)) {
    ScriptLine line(text);
    if (!line.empty() && line.kind()[0] != '#') out.push_back(line);
  }
  return out;
}

// A number of a script: decimal or 0x-hex; 0 for a word that is none.
inline unsigned long ScriptNumber(const std::string& word) { return std::strtoul(word.c_str(), nullptr, 0); }

// The file of a module (null: the program) as the loader names it.
inline std::wstring ModulePath(HMODULE module = nullptr) {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n < path.size() ? n : 0);
  return path;
}

// The folder of a path, with its closing backslash.
inline std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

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
