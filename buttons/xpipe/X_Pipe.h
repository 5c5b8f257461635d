// The launch pipe: one launch text from DeskHop (the server) to PipeLaunch (the
// client) and one reply back, over a local byte-mode pipe with one instance.
// Both messages are text in UTF-8 followed by one NUL byte, no framing.
#pragma once

#include <windows.h>

#define LAUNCH_PIPE_NAME L"\\\\.\\pipe\\KORVANE-Button-HID-Launcher-AppPath"

// The reply that accepts a request.
#define LAUNCH_PIPE_REPLY_OK L"OK"

// A message is read with one read of at most this many bytes.
constexpr DWORD kPipeReadLimit = 1024;

// The server's end of one exchange. Its owner creates the instance (see
// CreateLaunchPipeInstance), keeps the handle here and closes it.
class X_Pipe_Server_Class {
 public:
  HANDLE m_hPipe;  // INVALID_HANDLE_VALUE when no instance was created

  // Starts listening, sends the device report through `sendReport` and waits
  // up to `timeoutMs` for a client. S_OK when a client is connected, else E_FAIL.
  HRESULT WaitClientConnect(DWORD timeoutMs, HRESULT (*sendReport)());
};

// Creates the one instance of the pipe `name` for this process's user (and
// SYSTEM) alone; refuses a name someone else created first and remote clients.
// INVALID_HANDLE_VALUE on failure.
HANDLE CreateLaunchPipeInstance(const wchar_t* name);

// Opens the pipe `name` as its client, allowing the server no more than to
// identify this process, and keeps it only when the server process runs as
// this process's user at no lower integrity level. INVALID_HANDLE_VALUE on
// failure.
HANDLE ConnectLaunchPipe(const wchar_t* name);

// Whether the server process of the connected pipe end `pipe` runs as `user`
// at an integrity level no lower than that of `clientToken`.
bool PipeServerRunsAs(HANDLE pipe, PSID user, HANDLE clientToken);

// Whether the integrity level of `serverToken` is at least that of
// `clientToken` (both open for TOKEN_QUERY); false when either cannot be read.
bool IntegrityAtLeast(HANDLE serverToken, HANDLE clientToken);

// Writes `text` and its terminator as one message. E_FAIL when the text is
// null, cannot be converted or the write fails.
HRESULT WriteDataToPipe(HANDLE pipe, const wchar_t* text);

// One read of at most kPipeReadLimit bytes. Always hands back a heap text in
// *text (freed by the caller with HeapFree on the process heap; empty when
// nothing usable was read). S_OK when the read succeeded, else E_FAIL; a
// message that fills the whole read without its terminator is a failed read.
HRESULT ReadDataFromPipe(HANDLE pipe, wchar_t** text);
