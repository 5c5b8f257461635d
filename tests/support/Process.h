// Runs a program as a real Windows process and collects its full exit code and output.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace support {

struct ProcessOptions {
  std::wstring exe;          // the program file; may be left empty to let the command line name it
  std::wstring commandLine;  // passed exactly as given
  std::wstring workDir;      // empty: the test's own
  std::map<std::wstring, std::wstring> env;  // added to (or replacing in) the test's environment
  bool captureOutput = true;
  // Run under this process as its debugger, to learn every library it loads.
  bool traceLibraries = false;
};

struct ProcessResult {
  bool started = false;
  bool timedOut = false;
  DWORD exitCode = 0;  // all 32 bits, as GetExitCodeProcess gives them
  std::string out;     // standard output, as bytes
  std::string err;     // standard error, as bytes
  // With traceLibraries: every library loaded, as the loader named it, in
  // lower case and in the order of loading.
  std::vector<std::string> libraries;
};

// A started process; Wait() collects it. The destructor kills one still running.
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const ProcessOptions& options);
  // Waits up to timeoutMs; a process still running then is killed and reported as timed out.
  ProcessResult Wait(DWORD timeoutMs = 30000);
  HANDLE handle() const { return process_; }
  DWORD id() const { return pid_; }

 private:
  struct Reader;
  bool TraceUntilExit(ProcessResult* r, DWORD timeoutMs);

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  bool traced_ = false;
  std::unique_ptr<Reader> out_;
  std::unique_ptr<Reader> err_;
};

ProcessResult RunProcess(const ProcessOptions& options, DWORD timeoutMs = 30000);

// Quotes one argument for a command line as the C run-time splits it.
std::wstring QuoteArg(const std::wstring& arg);

}  // namespace support
