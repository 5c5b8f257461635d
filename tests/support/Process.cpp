/*
 * Starts a program inside a fresh job whose completion port reports when the job's last process
 * ends. Standard output and error can be drained by one reader thread each, and the program can
 * run as this process's debuggee. Start must come before Wait. Wait either runs the debug loop or
 * waits for the process, then waits for the whole job and kills what remains on a time-out. Last,
 * it joins the reader threads to collect the output. The destructor ends whatever the job still
 * holds.
 */
#include "support/Process.h"

#include <vector>

// The attribute that creates a process inside jobs (Windows 10 and Wine have
// it; this tree is built for the Windows 8 API).
#ifndef PROC_THREAD_ATTRIBUTE_JOB_LIST
#define PROC_THREAD_ATTRIBUTE_JOB_LIST ProcThreadAttributeValue(13, FALSE, TRUE, FALSE)
#endif

namespace support {

// Drains one pipe on its own thread so the child never blocks on a full pipe; SoFar copies `data`
// under the lock while the thread runs, and Wait reads it directly after Finish.
struct ChildProcess::Reader {
  HANDLE pipe = nullptr;
  HANDLE thread = nullptr;
  SRWLOCK lock = SRWLOCK_INIT;  // over data while the thread runs
  std::string data;

  static DWORD WINAPI Run(void* self) {
    auto* r = static_cast<Reader*>(self);
    char buf[4096];
    DWORD got = 0;
    // The loop ends when every write end is closed (ReadFile fails) or a read returns no bytes;
    // that is why Start closes its own copies of the write ends.
    while (ReadFile(r->pipe, buf, sizeof buf, &got, nullptr) && got > 0) {
      SrwExclusiveLock hold(&r->lock);
      r->data.append(buf, got);
    }
    return 0;
  }

  std::string SoFar() {
    SrwExclusiveLock hold(&lock);
    return data;
  }

  void Finish() {
    if (thread) {
      // The thread gets at most 10 seconds to see the end of its pipe.
      WaitForSingleObject(thread, 10000);
      CloseHandle(thread);
      thread = nullptr;
    }
    if (pipe) {
      CloseHandle(pipe);
      pipe = nullptr;
    }
  }

  ~Reader() { Finish(); }
};

namespace {

// Merges the test's environment with `extra` into the block CreateProcessW takes: NAME=value
// strings, each ended by a NUL, with one more NUL at the end. Names compare without case, so an
// extra "path" replaces "Path".
std::vector<wchar_t> BuildEnvironment(const std::map<std::wstring, std::wstring>& extra) {
  std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> vars(
      [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  wchar_t* block = GetEnvironmentStringsW();
  for (wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    // The search starts at index 1 so that entries whose name begins with '=', such as
    // "=C:=C:\dir", are split at their second '='.
    size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [k, v] : extra) vars[k] = v;
  std::vector<wchar_t> out;
  for (const auto& [k, v] : vars) {
    std::wstring e = k + L"=" + v;
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

bool MakePipe(HANDLE* readEnd, HANDLE* writeEnd) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(readEnd, writeEnd, &sa, 0)) return false;
  // Both ends are created inheritable, then the read end is made non-inheritable, so only the
  // write end passes to the child.
  SetHandleInformation(*readEnd, HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

ChildProcess::ChildProcess() = default;

// 0xDEAD becomes the exit code of every process still in the job.
ChildProcess::~ChildProcess() {
  if (job_) TerminateJobObject(job_.get(), 0xDEAD);
  if (process_) CloseHandle(process_);
}

bool ChildProcess::Start(const ProcessOptions& o) {
  STARTUPINFOEXW six{};
  STARTUPINFOW& si = six.StartupInfo;
  si.cb = sizeof six;
  HANDLE outWrite = nullptr;
  HANDLE errWrite = nullptr;
  if (o.captureOutput) {
    out_ = std::make_unique<Reader>();
    err_ = std::make_unique<Reader>();
    if (!MakePipe(&out_->pipe, &outWrite) || !MakePipe(&err_->pipe, &errWrite)) return false;
    si.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES takes all three handles together; input stays the test's own.
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
  }
  std::vector<wchar_t> cmd(o.commandLine.begin(), o.commandLine.end());
  cmd.push_back(L'\0');
  std::vector<wchar_t> env;
  if (!o.env.empty()) env = BuildEnvironment(o.env);
  job_.reset(CreateJobObjectW(nullptr, nullptr));
  // The job posts its messages to this port once the association below succeeds.
  jobPort_.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT news{job_.get(), jobPort_.get()};
  if (!job_ || !jobPort_ ||
      !SetInformationJobObject(job_.get(), JobObjectAssociateCompletionPortInformation, &news, sizeof news)) {
    return false;
  }
  // The program is created in the job, so that it is there before its first
  // instruction.
  SIZE_T listSize = 0;
  // This call only reports the size a one-attribute list needs, so its failure is expected and
  // ignored.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listBuffer(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
  HANDLE jobs[] = {job_.get()};
  if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) return false;
  six.lpAttributeList = list;
  bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, jobs, sizeof jobs, nullptr,
                                          nullptr) != FALSE;
  PROCESS_INFORMATION pi{};
  traced_ = o.traceLibraries || o.onDebugOutput;
  onDebugOutput_ = o.onDebugOutput;
  // With DEBUG_ONLY_THIS_PROCESS, only the program is debugged and not the processes it starts.
  // Debug events go to the thread that created the process, so Wait must run on the thread that
  // called Start.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | (traced_ ? DEBUG_ONLY_THIS_PROCESS : 0);
  // Now and then Wine loses a new process while it starts, before it runs
  // any of the program, and reports ERROR_INTERNAL_ERROR: such a start is
  // made again.
  BOOL ok = FALSE;
  // If the job attribute could not be set, `listed` is false, no attempt is made, and Start fails.
  for (int attempt = 0; listed && !ok && attempt < 3; ++attempt) {
    // Handles are inherited only when output is captured, so the pipe write ends reach the child.
    ok = CreateProcessW(o.exe.empty() ? nullptr : o.exe.c_str(), cmd.data(), nullptr, nullptr, o.captureOutput,
                        flags, env.empty() ? nullptr : env.data(), o.workDir.empty() ? nullptr : o.workDir.c_str(),
                        &si, &pi);
    if (!ok && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  DeleteProcThreadAttributeList(list);
  // The parent's copies of the write ends are closed so the readers see the pipe end once the
  // child and its heirs close theirs.
  if (outWrite) CloseHandle(outWrite);
  if (errWrite) CloseHandle(errWrite);
  if (!ok) return false;
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  if (o.captureOutput) {
    out_->thread = CreateThread(nullptr, 0, Reader::Run, out_.get(), 0, nullptr);
    err_->thread = CreateThread(nullptr, 0, Reader::Run, err_.get(), 0, nullptr);
  }
  return true;
}

// The debugger's side of a traced run: notes each library loaded, hands each
// debugger text on, and lets every exception go to the program as if no
// debugger were there.
bool ChildProcess::TraceUntilExit(ProcessResult* r, DWORD timeoutMs) {
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  // The first breakpoint is answered DBG_CONTINUE. Every later exception goes back to the program
  // with DBG_EXCEPTION_NOT_HANDLED.
  bool initialBreak = true;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    DEBUG_EVENT e{};
    if (now >= deadline || !WaitForDebugEvent(&e, static_cast<DWORD>(deadline - now))) return false;
    DWORD reply = DBG_CONTINUE;
    switch (e.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger receives the image's file handle with this event and closes it here.
        if (e.u.CreateProcessInfo.hFile) CloseHandle(e.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT: {
        // The name the loader gave it (a pointer in the program to its text).
        void* text = nullptr;
        SIZE_T got = 0;
        wchar_t name[MAX_PATH * 2] = {};
        // lpImageName points to a pointer in the child, which in turn points to the text; if
        // either is null, the library is not noted.
        if (e.u.LoadDll.lpImageName &&
            ReadProcessMemory(process_, e.u.LoadDll.lpImageName, &text, sizeof text, &got) && text) {
          // One wchar_t is held back, so the zero-filled buffer always ends in a NUL.
          ReadProcessMemory(process_, text, name, sizeof name - sizeof(wchar_t), &got);
        }
        if (name[0]) {
          std::string lower;
          // Characters outside ASCII become '?'; for example, "C:\Windows\System32\KERNEL32.DLL"
          // is noted as "c:\windows\system32\kernel32.dll".
          for (wchar_t* c = name; *c; ++c) lower += static_cast<char>(*c < 128 ? towlower(*c) : '?');
          r->libraries.push_back(lower);
        }
        if (e.u.LoadDll.hFile) CloseHandle(e.u.LoadDll.hFile);
        break;
      }
      case OUTPUT_DEBUG_STRING_EVENT: {
        // WaitForDebugEvent hands every debugger text on in the ANSI code
        // page, its length counting the terminator.
        const OUTPUT_DEBUG_STRING_INFO& info = e.u.DebugString;
        // One extra zeroed byte makes sure the text ends even if the read falls short.
        std::vector<char> buffer(info.nDebugStringLength + 1u, '\0');
        SIZE_T got = 0;
        ReadProcessMemory(process_, info.lpDebugStringData, buffer.data(), info.nDebugStringLength, &got);
        std::wstring text;
        // Each byte is widened on its own, so bytes above 127 become the code points of the same
        // value.
        for (const char* c = buffer.data(); *c; ++c) text += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        // The program stays stopped inside its output call until ContinueDebugEvent below, so the
        // callback runs while the program waits.
        if (onDebugOutput_) onDebugOutput_(text);
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        if (initialBreak && e.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
          initialBreak = false;
        } else {
          reply = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      default:
        break;
    }
    // Every event is continued, the exit event too; until then the debuggee stays frozen.
    ContinueDebugEvent(e.dwProcessId, e.dwThreadId, reply);
    if (e.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return true;
  }
}

// Waits until no process of the job is left. Every process that the program
// starts is in the job too, so the job empties only after the last of them.
bool ChildProcess::WaitForJob(ULONGLONG deadline) {
  for (;;) {
    // The count is checked before every wait, so an empty job is seen even if its zero-process
    // message was already taken.
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) &&
        info.ActiveProcesses == 0) {
      return true;
    }
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    DWORD message = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* detail = nullptr;
    // A time-out is not an error: the loop checks the count once more and then the deadline.
    if (!GetQueuedCompletionStatus(jobPort_.get(), &message, &key, &detail, static_cast<DWORD>(deadline - now)) &&
        GetLastError() != WAIT_TIMEOUT) {
      return false;
    }
    // Other messages, such as a process starting or exiting, only lead to another check.
    if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) return true;
  }
}

std::string ChildProcess::OutputSoFar() { return out_ ? out_->SoFar() : std::string(); }

ProcessResult ChildProcess::Wait(DWORD timeoutMs) {
  ProcessResult r;
  // Without a started process the result keeps its defaults, with `started` false.
  if (!process_) return r;
  r.started = true;
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  // In a traced run the debug loop does the waiting. If the loop fails, the program is killed and
  // the debugger detached so the exit can complete.
  if (traced_ && !TraceUntilExit(&r, timeoutMs)) {
    r.timedOut = true;
    TerminateProcess(process_, 0xDEAD);
    DebugActiveProcessStop(pid_);
    WaitForSingleObject(process_, 5000);
  } else if (WaitForSingleObject(process_, traced_ ? 5000 : timeoutMs) == WAIT_TIMEOUT) {
    r.timedOut = true;
    TerminateProcess(process_, 0xDEAD);
    WaitForSingleObject(process_, 5000);
  }
  // After a time-out the job gets no more time, since deadline 0 allows only the immediate count
  // check; otherwise it shares the program's deadline. Processes still left are ended together and
  // given 5 seconds.
  if (!WaitForJob(r.timedOut ? 0 : deadline)) {
    r.timedOut = true;
    TerminateJobObject(job_.get(), 0xDEAD);
    WaitForJob(GetTickCount64() + 5000);
  }
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) {
    // TotalProcesses counts every process that was ever in the job; a program that starts a shell
    // that starts a program gives 3.
    r.processes = info.TotalProcesses;
  }
  GetExitCodeProcess(process_, &r.exitCode);
  CloseHandle(process_);
  process_ = nullptr;
  if (out_) {
    // Finish joins the reader thread first, so `data` is read without the lock once nothing writes
    // to it.
    out_->Finish();
    r.out = out_->data;
  }
  if (err_) {
    err_->Finish();
    r.err = err_->data;
  }
  return r;
}

ProcessResult RunProcess(const ProcessOptions& options, DWORD timeoutMs) {
  ChildProcess p;
  // A failed start returns a default result with `started` false.
  if (!p.Start(options)) return {};
  return p.Wait(timeoutMs);
}

// Backslashes matter to the C run-time only before a quote. A run of n backslashes therefore
// becomes 2n+1 before an inner quote and 2n before the closing quote. For example, `say "hi"`
// becomes `"say \"hi\""`, and `C:\my dir\` becomes `"C:\my dir\\"`.
std::wstring QuoteArg(const std::wstring& arg) {
  // An empty argument still gets quotes, as "", so it is kept as an argument.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace support
