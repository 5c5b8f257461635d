/*
 * Implements both ends of a single-instance local pipe. The server creates an instance whose DACL
 * admits only its own user and SYSTEM, sends a caller-supplied report while listening, and waits
 * for a client. The client opens the pipe at identification level and keeps it only if the server
 * process runs as the same user at no lower integrity level. Messages cross as UTF-8 ending in one
 * NUL, moved by Transfer, which works on overlapped and plain handles alike. The token helpers
 * fill caller buffers, so each returned SID points into a buffer that must outlive it.
 */
#include "X_Pipe.h"

#include <cstring>

#include "DbgLog.h"
#include "UniqueHandle.h"

namespace {

// The process heap block of a handed-back text.
UniqueHeapPtr<wchar_t> AllocText(size_t chars) { return MakeZeroedHeapPtr<wchar_t>(chars * sizeof(wchar_t)); }

// One transfer on either end, waiting for its completion: the server's handle
// is overlapped, the client's is not, and an OVERLAPPED with its own event
// serves both.
bool Transfer(HANDLE pipe, void* buffer, DWORD size, bool write, DWORD* done) {
  *done = 0;
  // Manual-reset and unsignalled. GetOverlappedResult with bWait TRUE waits on it when the
  // overlapped server handle leaves the transfer pending.
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  BOOL ok = write ? WriteFile(pipe, buffer, size, nullptr, &ov) : ReadFile(pipe, buffer, size, nullptr, &ov);
  // Both an immediate finish and a pending one go through GetOverlappedResult, which fills *done.
  // The count arguments of ReadFile and WriteFile are nullptr because the overlapped record
  // carries the count. Any other error leaves *done at 0 and returns false.
  if (ok || GetLastError() == ERROR_IO_PENDING) {
    ok = GetOverlappedResult(pipe, &ov, done, TRUE);
  }
  return ok != FALSE;
}

// The user of `token`, in `buffer`.
PSID TokenUserOf(HANDLE token, BYTE* buffer, DWORD size) {
  DWORD needed = 0;
  // Fails when the SID does not fit in `size` bytes. The returned SID points into `buffer`, so it
  // is valid only while that buffer is.
  if (!GetTokenInformation(token, TokenUser, buffer, size, &needed)) return nullptr;
  return reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
}

// The user of a process's token, in `buffer`.
PSID ProcessUserOf(HANDLE process, BYTE* buffer, DWORD size) {
  UniqueHandle token;
  // The token handle closes on return, but the SID has already been written into the caller's
  // buffer.
  if (!OpenProcessToken(process, TOKEN_QUERY, token.put())) return nullptr;
  return TokenUserOf(token.get(), buffer, size);
}

// The mandatory integrity level of `token`: the last sub-authority of its label.
bool IntegrityLevelOf(HANDLE token, DWORD* level) {
  // Sized for the label header plus the largest possible SID, so one call suffices. alignas lets
  // the bytes be read as TOKEN_MANDATORY_LABEL.
  alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
  DWORD needed = 0;
  if (!GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &needed)) return false;
  PSID label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
  // The zero-count check keeps count - 1u from wrapping to 0xFFFFFFFF. For a medium token the last
  // sub-authority is SECURITY_MANDATORY_MEDIUM_RID, which is above SECURITY_MANDATORY_LOW_RID.
  if (!label || !IsValidSid(label) || *GetSidSubAuthorityCount(label) == 0) return false;
  *level = *GetSidSubAuthority(label, *GetSidSubAuthorityCount(label) - 1u);
  return true;
}

// Room for TOKEN_USER and the largest SID. Every TokenUser buffer in this file uses it.
constexpr DWORD kTokenUserSize = sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE;

}  // namespace

HRESULT X_Pipe_Server_Class::WaitClientConnect(DWORD timeoutMs, HRESULT (*sendReport)()) {
  LOG_SCOPE();
  if (m_hPipe == INVALID_HANDLE_VALUE) {
    LOG_TRC(L"Pipe is invalid.");
    return E_FAIL;
  }
  LOG_TRC(L"Pipe is valid.");
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return E_FAIL;
  LOG_TRC(L"Create Event successfully.");

  OVERLAPPED ov{};
  ov.hEvent = event.get();
  bool connected = false;
  bool pending = false;
  // Three outcomes go on: immediate success, ERROR_PIPE_CONNECTED and ERROR_IO_PENDING. Any other
  // error, such as a client that already closed its end, returns E_FAIL before sendReport runs.
  if (ConnectNamedPipe(m_hPipe, &ov)) {
    connected = true;
  } else {
    DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {
      connected = true;  // the client came before the connect call
    } else if (error == ERROR_IO_PENDING) {
      pending = true;
    } else {
      return E_FAIL;
    }
  }

  HRESULT hr = E_FAIL;
  // The report is sent only after the connect has been issued. A null or failing sendReport leaves
  // hr at E_FAIL and goes straight to the cancel below if the connect is pending.
  if (sendReport && SUCCEEDED(sendReport())) {
    LOG_TRC(L"CallHIDDriver Successful");
    LOG_INF(L"WaitForSingleObject %d miliseconds.", static_cast<int>(timeoutMs));
    // An already-connected pipe skips the wait. Otherwise the event signals when the pending
    // connect completes. Success clears pending, since nothing is left to cancel.
    if (connected || WaitForSingleObject(event.get(), timeoutMs) == WAIT_OBJECT_0) {
      LOG_INF(L"Connected");
      hr = S_OK;
      pending = false;
    } else {
      LOG_INF(L"Time out!!!");
    }
  }
  if (pending) {
    // The connect must be over before its record and event go away.
    CancelIoEx(m_hPipe, &ov);
    DWORD ignored = 0;
    // CancelIoEx only requests cancellation. This wait returns once the connect has really ended,
    // either cancelled or completed by a client that raced in. Its result is ignored because hr is
    // already decided.
    GetOverlappedResult(m_hPipe, &ov, &ignored, TRUE);
  }
  return hr;
}

HANDLE CreateLaunchPipeInstance(const wchar_t* name) {
  if (!name) return INVALID_HANDLE_VALUE;
  BYTE userBuffer[kTokenUserSize];
  // The SID lands in userBuffer, which stays in scope for every use of `user` below.
  PSID user = ProcessUserOf(GetCurrentProcess(), userBuffer, sizeof userBuffer);
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system;
  if (!user || !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize)) return INVALID_HANDLE_VALUE;

  // Only this user and SYSTEM may open it.
  DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(user) +
                  GetLengthSid(system);
  // Sized for two ACEs with the largest SIDs, so it always holds aclSize. aclSize counts each ACE
  // header minus its SidStart DWORD, plus each real SID length.
  BYTE aclBuffer[sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
  auto* acl = reinterpret_cast<PACL>(aclBuffer);
  SECURITY_DESCRIPTOR sd;
  // Any failing step returns INVALID_HANDLE_VALUE. Only the two ACEs grant access, so every other
  // account is denied. sd points at acl, which must stay alive through CreateNamedPipeW.
  if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system) ||
      !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE)) {
    return INVALID_HANDLE_VALUE;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name already exists, and the instance
  // limit is 1. Buffer sizes of 0 leave sizing to the system. FILE_FLAG_OVERLAPPED is what
  // WaitClientConnect and Transfer rely on.
  return CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0,
                          1000, &sa);
}

bool IntegrityAtLeast(HANDLE serverToken, HANDLE clientToken) {
  DWORD server = 0, client = 0;
  // Short-circuit evaluation means an unreadable level on either side gives false. Equal levels
  // pass.
  return IntegrityLevelOf(serverToken, &server) && IntegrityLevelOf(clientToken, &client) && server >= client;
}

bool PipeServerRunsAs(HANDLE pipe, PSID user, HANDLE clientToken) {
  ULONG serverId = 0;
  // GetNamedPipeServerProcessId names the process at the server end of a client handle. A null
  // user fails at once.
  if (!user || !GetNamedPipeServerProcessId(pipe, &serverId)) return false;
  UniqueHandle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId));
  if (!server) return false;
  UniqueHandle serverToken;
  BOOL opened = OpenProcessToken(server.get(), TOKEN_QUERY, serverToken.put());
  // The process handle is no longer needed once its token is open.
  server.reset();
  if (!opened) return false;
  BYTE buffer[kTokenUserSize];
  PSID serverUser = TokenUserOf(serverToken.get(), buffer, sizeof buffer);
  // The user match and the integrity comparison must both hold. The integrity level is compared
  // against the caller's token.
  return serverUser && EqualSid(serverUser, user) && IntegrityAtLeast(serverToken.get(), clientToken);
}

namespace {

// Whether the server of the connected pipe end `pipe` runs as this process's
// user at no lower integrity level.
bool ServerRunsAsThisProcess(HANDLE pipe) {
  UniqueHandle self;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, self.put())) return false;
  BYTE buffer[kTokenUserSize];
  // A null SID from TokenUserOf is rejected inside PipeServerRunsAs.
  return PipeServerRunsAs(pipe, TokenUserOf(self.get(), buffer, sizeof buffer), self.get());
}

}  // namespace

HANDLE ConnectLaunchPipe(const wchar_t* name) {
  if (!name) return INVALID_HANDLE_VALUE;
  // SECURITY_SQOS_PRESENT with SECURITY_IDENTIFICATION lets the server identify this process but
  // not impersonate it. OPEN_EXISTING opens only a pipe that already exists. The handle is not
  // overlapped, which Transfer handles.
  UniqueFileHandle pipe(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) return INVALID_HANDLE_VALUE;
  // The check runs after opening because GetNamedPipeServerProcessId needs the opened handle.
  if (!ServerRunsAsThisProcess(pipe.get())) {
    // Closed before SetLastError so that the close cannot replace the reported error.
    pipe.reset();
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return pipe.release();
}

HRESULT WriteDataToPipe(HANDLE pipe, const wchar_t* text) {
  if (!text) return E_FAIL;
  // With -1 the count includes the terminator, so L"go" gives 3. WC_ERR_INVALID_CHARS makes a lone
  // surrogate return 0, which gives E_FAIL.
  int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return E_FAIL;
  auto buffer = MakeZeroedHeapPtr<char>(static_cast<SIZE_T>(size));
  if (!buffer) return E_FAIL;
  char* bytes = buffer.get();
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, bytes, size, nullptr, nullptr) != size) {
    return E_FAIL;
  }
  bytes[size - 1] = 0;
  DWORD written = 0;
  // Conversion of -1 input stops at the first NUL, so length equals size. For L"go" it is 3 bytes:
  // 'g', 'o' and 0.
  DWORD length = static_cast<DWORD>(strlen(bytes)) + 1;
  // A short write counts as failure, so S_OK means the whole message, NUL included, went out.
  return Transfer(pipe, bytes, length, true, &written) && written == length ? S_OK : E_FAIL;
}

HRESULT ReadDataFromPipe(HANDLE pipe, wchar_t** text) {
  if (!text) return E_FAIL;
  *text = nullptr;
  // One byte beyond the read limit is kept for a terminator, so the bytes stay a C string even
  // when a read fills kPipeReadLimit.
  auto buffer = MakeZeroedHeapPtr<char>(kPipeReadLimit + 1);
  if (!buffer) {
    *text = AllocText(1).release();
    return E_FAIL;
  }
  char* bytes = buffer.get();
  DWORD got = 0;
  // A single read. Conversion below stops at the first NUL, so any bytes after it in the same read
  // are dropped.
  bool ok = Transfer(pipe, bytes, kPipeReadLimit, false, &got);
  bytes[kPipeReadLimit] = 0;
  // A message that fills the whole read without its end is longer than a
  // message may be: it is refused, never used cut short.
  if (ok && got == kPipeReadLimit && memchr(bytes, 0, got) == nullptr) {
    ok = false;
    // Emptying the text hands the caller an empty string along with E_FAIL.
    bytes[0] = 0;
  }
  UniqueHeapPtr<wchar_t> read;
  // With -1 the count includes the terminator, so an empty text gives 1. Invalid UTF-8 returns 0
  // and falls to the empty text below.
  int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, -1, nullptr, 0);
  if (chars > 0) {
    read = AllocText(static_cast<size_t>(chars));
    wchar_t* units = read.get();
    // A second conversion that disagrees in length leaves an empty string rather than partial
    // text. The next store keeps the last unit a terminator in every case.
    if (units && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, -1, units, chars) != chars) units[0] = 0;
    if (units) units[chars - 1] = 0;
  } else {
    read = AllocText(1);  // not UTF-8: nothing usable was read
  }
  *text = read.release();  // the caller's to free
  return ok ? S_OK : E_FAIL;
}
