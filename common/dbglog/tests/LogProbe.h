// A copy of the log probe program in a folder of its own, with its settings file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UniqueHandle.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"

namespace dbglog_probe {

enum class Variant { Touchpad, Brightness, Uninstaller };

inline const wchar_t* ProbeBinary(Variant v) {
  switch (v) {
    case Variant::Touchpad: return KBD_BIN_logprobe_touchpad;
    case Variant::Brightness: return KBD_BIN_logprobe_brightness;
    case Variant::Uninstaller: return KBD_BIN_logprobe_uninstaller;
  }
  return nullptr;
}

// One copy of a probe in a folder of its own, with its log file beside it.
class Probe {
 public:
  explicit Probe(Variant v) : exe_(dir_.Copy(ProbeBinary(v), L"probe.exe")) {}

  // Writes "DbgLog.ini"; LogFile points into the probe's folder unless `body` sets it.
  void Ini(const std::string& body) {
    std::string text = "[LOG]\r\n" + body;
    if (body.find("LogFile=") == std::string::npos) text += "LogFile=" + support::Utf8(LogPath()) + "\r\n";
    ASSERT_TRUE(support::WriteFileBytes(dir_.File(L"DbgLog.ini"), text));
  }

  support::ProcessOptions Options(const std::wstring& args) const {
    return {exe_, L"probe.exe " + args, dir_.path()};
  }

  support::ProcessResult Run(const std::wstring& args, std::map<std::wstring, std::wstring> env = {}) {
    auto o = Options(args);
    o.env = std::move(env);
    auto r = support::RunProcess(o);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    return r;
  }

  std::wstring LogPath() const { return dir_.File(L"log.txt"); }
  std::vector<std::string> Lines() const { return support::ReadLogLines(LogPath()); }
  std::vector<std::string> Messages() const { return support::LogMessages(Lines()); }
  const support::TempDir& dir() const { return dir_; }

 private:
  support::TempDir dir_;
  std::wstring exe_;
};

// A manual-reset event with a name of this test program's own, by which the
// test orders its probes ("signal NAME", "wait NAME"). Create it before the
// probes start: it lives while this object holds it.
class ProbeEvent {
 public:
  explicit ProbeEvent(const std::wstring& what)
      : name_(L"kbd-dbglog-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count_) + L"-" +
              what),
        event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {}

  const std::wstring& name() const { return name_; }
  bool Set() const { return SetEvent(event_.get()) != FALSE; }
  // Whether the event was set before `process` ended (at most 20 s).
  bool SetBy(const support::ChildProcess& process) const {
    HANDLE both[] = {event_.get(), process.handle()};
    return WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
  }

 private:
  static inline int count_ = 0;
  std::wstring name_;
  UniqueHandle event_;
};

using Messages = std::vector<std::string>;

}  // namespace dbglog_probe
