// What the tests of the launch road share: log settings and log reading, a
// folder that holds a copy of PipeLaunch with recorder stubs beside it, and a
// recorder as the system folder's calculator.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LogLines.h"

namespace launchkit {

// "DbgLog.ini" in `folder`, writing every level to `folder`\log.txt.
// Destination 2 keeps the file to itself while the program runs; 3 lets a
// test read it meanwhile.
inline std::wstring WriteLogSettings(const std::wstring& folder, int destination = 2) {
  std::wstring log = folder + L"\\log.txt";
  support::WriteFileBytes(folder + L"\\DbgLog.ini", "[LOG]\r\nDestination=" + std::to_string(destination) +
                                                        "\r\nLevel=3\r\nTimeDateFormat=0\r\nLogFile=" +
                                                        support::Utf8(log) + "\r\n");
  return log;
}

// The log as "LVL message" entries; a line that does not parse (the rest of a
// line cut by a character the log cannot write) is kept whole.
inline std::vector<std::string> Messages(const std::wstring& log) {
  std::vector<std::string> out;
  for (const auto& text : support::ReadLogLines(log)) {
    support::LogLine l;
    out.push_back(support::ParseLogLine(text, &l) ? l.level + " " + l.message : text);
  }
  return out;
}

// The entries of one function, as "LVL message".
inline std::vector<std::string> MessagesOf(const std::wstring& log, const std::string& function) {
  std::vector<std::string> out;
  for (const auto& text : support::ReadLogLines(log)) {
    support::LogLine l;
    if (support::ParseLogLine(text, &l) && l.function == function) out.push_back(l.level + " " + l.message);
  }
  return out;
}

inline bool Has(const std::vector<std::string>& messages, const std::string& entry) {
  for (const auto& m : messages) {
    if (m == entry) return true;
  }
  return false;
}

// Waits until the log holds `entry` (a log of destination 2 can be read only
// once its program has ended).
inline bool WaitForEntry(const std::wstring& log, const std::string& entry, DWORD timeoutMs = 20000) {
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  do {
    if (Has(Messages(log), entry)) return true;
    Sleep(50);
  } while (GetTickCount64() < deadline);
  return false;
}

// One start of a recorder stub.
struct Record {
  std::string path;
  std::string commandLine;
  std::string folder;
};

// The starts noted in `folder`\recorder.log; waits up to timeoutMs for at
// least `count`.
inline std::vector<Record> RecordsIn(const std::wstring& folder, size_t count = 0, DWORD timeoutMs = 5000) {
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    std::vector<Record> records;
    for (const auto& line : support::ReadLogLines(folder + L"\\recorder.log")) {
      Record r;
      size_t a = line.find('\t');
      size_t b = line.find('\t', a == std::string::npos ? a : a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      r.path = line.substr(0, a);
      r.commandLine = line.substr(a + 1, b - a - 1);
      r.folder = line.substr(b + 1);
      records.push_back(r);
    }
    if (records.size() >= count || GetTickCount64() >= deadline) return records;
    Sleep(50);
  }
}

inline std::wstring HostOrWindowsPath(const std::wstring& path) {
  return !path.empty() && path[0] == L'/' ? support::HostPath(path) : path;
}

// A recorder as the system folder's calculator (Wine ships none); it and the
// log it writes there are removed again when the object goes.
class SystemCalculator {
 public:
  explicit SystemCalculator(const std::wstring& recorderBinary) {
    wchar_t folder[MAX_PATH];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    folder_.assign(folder, n < MAX_PATH ? n : 0);
    path_ = folder_ + L"\\calc.exe";
    DeleteFileW((folder_ + L"\\recorder.log").c_str());
    installed_ = CopyFileW(HostOrWindowsPath(recorderBinary).c_str(), path_.c_str(), FALSE) != FALSE;
  }
  ~SystemCalculator() {
    DeleteFileW(path_.c_str());
    DeleteFileW((folder_ + L"\\recorder.log").c_str());
  }
  SystemCalculator(const SystemCalculator&) = delete;
  SystemCalculator& operator=(const SystemCalculator&) = delete;

  bool installed() const { return installed_; }
  const std::wstring& path() const { return path_; }
  std::vector<Record> Records(size_t count = 0, DWORD timeoutMs = 5000) const {
    return RecordsIn(folder_, count, timeoutMs);
  }

 private:
  std::wstring folder_;
  std::wstring path_;
  bool installed_ = false;
};

// A folder with a copy of PipeLaunch and its log settings, and a calc.exe
// beside it that is never to be started.
class LaunchFolder {
 public:
  LaunchFolder(const std::wstring& folder, const std::wstring& pipeLaunchBinary, const std::wstring& recorderBinary)
      : folder_(folder), recorder_(recorderBinary) {
    CreateDirectoryW(folder_.c_str(), nullptr);
    exe_ = folder_ + L"\\PipeLaunch.exe";
    CopyFileW(HostOrWindowsPath(pipeLaunchBinary).c_str(), exe_.c_str(), FALSE);
    log_ = WriteLogSettings(folder_);
    Stub(L"calc.exe");
  }

  // A recorder copied in as `name`; returns its path.
  std::wstring Stub(const std::wstring& name) const {
    std::wstring path = folder_ + L"\\" + name;
    CopyFileW(HostOrWindowsPath(recorder_).c_str(), path.c_str(), FALSE);
    return path;
  }

  // The recorder starts so far; waits up to timeoutMs for at least `count`.
  std::vector<Record> Records(size_t count = 0, DWORD timeoutMs = 5000) const {
    return RecordsIn(folder_, count, timeoutMs);
  }

  // Whether no stub was started, allowing a start in flight time to land.
  bool NothingStarted() const {
    Sleep(300);
    return Records().empty();
  }

  const std::wstring& exe() const { return exe_; }
  const std::wstring& folder() const { return folder_; }
  const std::wstring& log() const { return log_; }
  std::vector<std::string> Messages() const { return launchkit::Messages(log_); }

 private:
  std::wstring folder_;
  std::wstring recorder_;
  std::wstring exe_;
  std::wstring log_;
};

}  // namespace launchkit
