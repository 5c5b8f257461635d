// Runs a program as a real Windows process and collects its full exit code and output.
// The program runs in a job of its own, so that a run ends only when every
// process it started, through the shell or otherwise, has ended too.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UniqueHandle.h"

namespace support {

struct ProcessOptions {
  std::wstring exe;          // the program file; may be left empty to let the command line name it
  std::wstring commandLine;  // passed exactly as given
  std::wstring workDir;      // empty: the test's own
  std::map<std::wstring, std::wstring> env;  // added to (or replacing in) the test's environment
  bool captureOutput = true;
  // Run under this process as its debugger, to learn every library it loads.
  bool traceLibraries = false;
  // Run under this process as its debugger, and called with each text that
  // the program writes to the debugger while the program waits for it to return.
  std::function<void(const std::wstring&)> onDebugOutput;
};

struct ProcessResult {
  bool started = false;
  // The program, or a process it started, still ran at the deadline (all of them were ended).
  bool timedOut = false;
  // The processes that ran in the job: the program and every one it started.
  DWORD processes = 0;
  DWORD exitCode = 0;  // all 32 bits, as GetExitCodeProcess gives them
  std::string out;     // standard output, as bytes
  std::string err;     // standard error, as bytes
  // With traceLibraries: every library loaded, as the loader named it, in
  // lower case and in the order of loading.
  std::vector<std::string> libraries;
};

// A started process; Wait() collects it and waits for all it started. The
// destructor kills whatever of the job still runs.
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const ProcessOptions& options);
  // Waits up to timeoutMs for the program and every process it started; what
  // still runs then is killed and reported as timed out.
  ProcessResult Wait(DWORD timeoutMs = 30000);
  // What the program has written to its standard output until now.
  std::string OutputSoFar();
  HANDLE handle() const { return process_; }
  DWORD id() const { return pid_; }

 private:
  struct Reader;
  bool TraceUntilExit(ProcessResult* r, DWORD timeoutMs);
  bool WaitForJob(ULONGLONG deadline);

  UniqueHandle job_;
  UniqueHandle jobPort_;  // the job's news: JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO when the last process ended
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  bool traced_ = false;
  std::function<void(const std::wstring&)> onDebugOutput_;
  std::unique_ptr<Reader> out_;
  std::unique_ptr<Reader> err_;
};

ProcessResult RunProcess(const ProcessOptions& options, DWORD timeoutMs = 30000);

// Quotes one argument for a command line as the C run-time splits it.
std::wstring QuoteArg(const std::wstring& arg);

}  // namespace support
