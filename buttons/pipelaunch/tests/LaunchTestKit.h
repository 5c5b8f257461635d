// What the tests of the launch road share: log settings and log reading, a
// folder that holds a copy of PipeLaunch with recorder stubs beside it, and a
// recorder as the system folder's calculator.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LogLines.h"
#include "support/RecorderLog.h"

namespace launchkit {

// "DbgLog.ini" in `folder`, writing every level to `folder`\log.txt.
// Destination 2 keeps the file to itself while the program runs; a test that
// follows a running program's lines takes them as its debugger (destination 1):
// with 3, a line written while the test reads the file is lost.
inline std::wstring WriteLogSettings(const std::wstring& folder, int destination = 2) {
  std::wstring log = folder + L"\\log.txt";
  support::WriteLogSettings(folder + L"\\DbgLog.ini", log, destination);
  return log;
}

// The log as "LVL message" entries; a line that does not parse (the rest of a
// line cut by a character the log cannot write) is kept whole.
inline std::vector<std::string> Messages(const std::wstring& log) {
  return support::LevelMessages(support::ReadLogLines(log));
}

// The entries of one function, as "LVL message".
inline std::vector<std::string> MessagesOf(const std::wstring& log, const std::string& function) {
  return support::LevelMessagesOf(support::ReadLogLines(log), function);
}

inline bool Has(const std::vector<std::string>& messages, const std::string& entry) {
  return std::find(messages.begin(), messages.end(), entry) != messages.end();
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
    installed_ = CopyFileW(support::WindowsPath(recorderBinary).c_str(), path_.c_str(), FALSE) != FALSE;
  }
  ~SystemCalculator() {
    DeleteFileW(path_.c_str());
    DeleteFileW((folder_ + L"\\recorder.log").c_str());
  }
  SystemCalculator(const SystemCalculator&) = delete;
  SystemCalculator& operator=(const SystemCalculator&) = delete;

  bool installed() const { return installed_; }
  const std::wstring& path() const { return path_; }
  // The starts of the calculator so far (whole once the run that started it is over).
  std::vector<support::RecorderEntry> Records() const { return support::ReadRecorderLog(folder_); }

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
    CopyFileW(support::WindowsPath(pipeLaunchBinary).c_str(), exe_.c_str(), FALSE);
    log_ = WriteLogSettings(folder_);
    Stub(L"calc.exe");
  }

  // A recorder copied in as `name`; returns its path.
  std::wstring Stub(const std::wstring& name) const {
    std::wstring path = folder_ + L"\\" + name;
    CopyFileW(support::WindowsPath(recorder_).c_str(), path.c_str(), FALSE);
    return path;
  }

  // The recorder starts so far (whole once the run that started them is over).
  std::vector<support::RecorderEntry> Records() const { return support::ReadRecorderLog(folder_); }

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
