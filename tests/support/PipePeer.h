// A raw peer on a named pipe for tests: the other end of a program's pipe,
// written with plain Win32 calls so that it shares no code with the program.
// All I/O is overlapped and bounded by a deadline.
#pragma once

#include <windows.h>

#include <string>

namespace support {

class PipeEnd {
 public:
  PipeEnd() = default;
  ~PipeEnd() { Close(); }
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;

  // One read of at most `max` bytes. False on failure or time-out (error() says which).
  bool Read(std::string* bytes, DWORD timeoutMs = 10000, DWORD max = 4096);
  // One write of all the bytes.
  bool Write(const std::string& bytes, DWORD timeoutMs = 10000);
  void Close();

  HANDLE handle() const { return pipe_; }
  bool open() const { return pipe_ != INVALID_HANDLE_VALUE; }
  // The Win32 error of the last failed call (WAIT_TIMEOUT for a time-out).
  DWORD error() const { return error_; }

 protected:
  bool Complete(BOOL started, OVERLAPPED* ov, DWORD timeoutMs, DWORD* done);
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  DWORD error_ = 0;
};

class PipeClient : public PipeEnd {
 public:
  // Waits up to timeoutMs for a listening instance of `name` and opens it.
  bool Connect(const std::wstring& name, DWORD timeoutMs = 10000);
};

class PipeServer : public PipeEnd {
 public:
  // One byte-mode instance with no buffers, as the launch pipe has it.
  bool Create(const std::wstring& name, DWORD maxInstances = 1);
  // Waits up to timeoutMs for a client to connect.
  bool WaitForClient(DWORD timeoutMs = 10000);
};

}  // namespace support
