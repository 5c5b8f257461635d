/*
 * Each end runs one overlapped read, write or connect at a time with a fresh manual-reset event,
 * and Complete turns that started call into a bounded wait. A call that fails at once, a time-out,
 * or a failed result sets error_ and returns false. PipeClient polls for a listening instance
 * until its deadline. PipeServer creates one instance and waits for its client on the same
 * overlapped path. Close is shared by both ends and called by the destructor.
 */
#include "support/PipePeer.h"

#include <vector>

namespace support {

// `started` is the BOOL the overlapped call returned; GetLastError must still hold that call's
// error, so nothing may run between that call and this one.
bool PipeEnd::Complete(BOOL started, OVERLAPPED* ov, DWORD timeoutMs, DWORD* done) {
  *done = 0;
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    error_ = GetLastError();
    return false;
  }
  if (WaitForSingleObject(ov->hEvent, timeoutMs) != WAIT_OBJECT_0) {
    // On time-out the I/O is cancelled and then waited for (bWait TRUE), so nothing writes into
    // `ov` or the caller's buffer after this returns.
    CancelIoEx(pipe_, ov);
    GetOverlappedResult(pipe_, ov, done, TRUE);
    error_ = WAIT_TIMEOUT;
    return false;
  }
  if (!GetOverlappedResult(pipe_, ov, done, FALSE)) {
    error_ = GetLastError();
    return false;
  }
  return true;
}

bool PipeEnd::Read(std::string* bytes, DWORD timeoutMs, DWORD max) {
  bytes->clear();
  std::vector<char> buffer(max);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD got = 0;
  // ReadFile gets no byte-count pointer; the count comes from GetOverlappedResult inside Complete.
  bool ok = Complete(ReadFile(pipe_, buffer.data(), max, nullptr, &ov), &ov, timeoutMs, &got);
  CloseHandle(ov.hEvent);
  if (ok) bytes->assign(buffer.data(), got);
  return ok;
}

bool PipeEnd::Write(const std::string& bytes, DWORD timeoutMs) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD done = 0;
  bool ok = Complete(WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov), &ov,
                     timeoutMs, &done);
  CloseHandle(ov.hEvent);
  // A short write counts as a failure even when Complete succeeded.
  return ok && done == bytes.size();
}

void PipeEnd::Close() {
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
}

bool PipeClient::Connect(const std::wstring& name, DWORD timeoutMs) {
  Close();
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  do {
    // Each wait lasts at most 50 ms, so the deadline is checked that often; if CreateFileW loses
    // the instance to another client, the loop tries again.
    if (WaitNamedPipeW(name.c_str(), 50)) {
      pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
      if (pipe_ != INVALID_HANDLE_VALUE) return true;
    }
    // error_ keeps the last failure seen before the deadline.
    error_ = GetLastError();
    Sleep(10);
  } while (GetTickCount64() < deadline);
  return false;
}

bool PipeServer::Create(const std::wstring& name, DWORD maxInstances) {
  Close();
  pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, maxInstances, 0, 0, 1000, nullptr);
  if (pipe_ == INVALID_HANDLE_VALUE) error_ = GetLastError();
  return open();
}

bool PipeServer::WaitForClient(DWORD timeoutMs) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD done = 0;
  // ERROR_PIPE_CONNECTED means the client connected between Create and this call, which counts as
  // success.
  bool ok = ConnectNamedPipe(pipe_, &ov) || GetLastError() == ERROR_PIPE_CONNECTED;
  // FALSE is passed so that Complete reads the ConnectNamedPipe error, normally ERROR_IO_PENDING,
  // still held by GetLastError.
  if (!ok) ok = Complete(FALSE, &ov, timeoutMs, &done);
  CloseHandle(ov.hEvent);
  return ok;
}

}  // namespace support
