// The launch pipe's server wait and client check, run in this process on a
// pipe name of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "X_Pipe.h"

namespace {

// The process id suffix keeps parallel runs apart. Without it, FILE_FLAG_FIRST_PIPE_INSTANCE would
// make a second run's creation fail.
std::wstring TestPipeName() {
  return L"\\\\.\\pipe\\kbd-xpipe-test-" + std::to_wstring(GetCurrentProcessId());
}

// g_reports counts CountReport calls and g_reportResult is what each call returns. ServerPipe
// resets both.
int g_reports = 0;
HRESULT g_reportResult = S_OK;
HRESULT CountReport() {
  ++g_reports;
  return g_reportResult;
}

// Overlapped, unlike ConnectLaunchPipe, so a test can start a read and collect it later.
HANDLE OpenClient(const std::wstring& name) {
  return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                     nullptr);
}

// A connect left pending would complete into the record on the stack frame
// that WaitClientConnect has left: the frame of this call, made from the same
// place, covers it, and a client arriving must leave it untouched.
__attribute__((noinline)) bool StackSurvivesAClient(const std::wstring& name) {
  // volatile stops the compiler from dropping the fill or the check. Any byte a late completion
  // writes would no longer be 0xAB.
  volatile unsigned char area[16384];
  for (auto& b : area) b = 0xAB;
  HANDLE client = OpenClient(name);
  // Gives a connect left pending time to complete into the area before the check.
  Sleep(200);
  bool intact = true;
  for (auto& b : area) intact = intact && b == 0xAB;
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  return intact;
}

class ServerPipe {
 public:
  // Each test gets a fresh instance and reset counters. m_hPipe stays INVALID_HANDLE_VALUE if
  // creation failed, which the tests assert against.
  ServerPipe() : name_(TestPipeName()) {
    server_.m_hPipe = CreateLaunchPipeInstance(name_.c_str());
    g_reports = 0;
    g_reportResult = S_OK;
  }
  ~ServerPipe() {
    if (server_.m_hPipe != INVALID_HANDLE_VALUE) CloseHandle(server_.m_hPipe);
  }
  X_Pipe_Server_Class& server() { return server_; }
  const std::wstring& name() const { return name_; }

 private:
  std::wstring name_;
  X_Pipe_Server_Class server_{INVALID_HANDLE_VALUE};
};

}  // namespace

TEST(WaitClientConnect, AClientThatCameBeforeTheConnectCountsAsConnected) {
  ServerPipe pipe;
  ASSERT_NE(INVALID_HANDLE_VALUE, pipe.server().m_hPipe);
  // A client that connects before WaitClientConnect makes ConnectNamedPipe report
  // ERROR_PIPE_CONNECTED, the path under test.
  HANDLE client = OpenClient(pipe.name());
  ASSERT_NE(INVALID_HANDLE_VALUE, client);
  EXPECT_EQ(S_OK, pipe.server().WaitClientConnect(60000, CountReport));
  EXPECT_EQ(1, g_reports);
  // The connection is the client's: the request reaches it.
  char bytes[8] = {};
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Started before the write and collected after it. The expected 3 bytes are 'g', 'o' and the NUL
  // that WriteDataToPipe appends.
  BOOL started = ReadFile(client, bytes, sizeof bytes, nullptr, &ov);
  ASSERT_TRUE(started || GetLastError() == ERROR_IO_PENDING);
  EXPECT_EQ(S_OK, WriteDataToPipe(pipe.server().m_hPipe, L"go"));
  DWORD got = 0;
  EXPECT_TRUE(GetOverlappedResult(client, &ov, &got, TRUE));
  CloseHandle(ov.hEvent);
  EXPECT_EQ(std::string("go\0", 3), std::string(bytes, got));
  CloseHandle(client);
}

TEST(WaitClientConnect, AClientThatCameAndWentFailsAtOnceWithoutAReport) {
  ServerPipe pipe;
  ASSERT_NE(INVALID_HANDLE_VALUE, pipe.server().m_hPipe);
  HANDLE client = OpenClient(pipe.name());
  ASSERT_NE(INVALID_HANDLE_VALUE, client);
  CloseHandle(client);
  // The client has already closed, so ConnectNamedPipe fails with ERROR_NO_DATA and
  // WaitClientConnect returns before the report.
  EXPECT_EQ(E_FAIL, pipe.server().WaitClientConnect(60000, CountReport));
  EXPECT_EQ(0, g_reports);
}

TEST(WaitClientConnect, AConnectGivenUpIsCancelledBeforeItsRecordGoes) {
  struct Case {
    const char* name;
    HRESULT report;
    DWORD timeoutMs;
  };
  // Both exits leave the connect pending. One is a 200 ms timeout with no client. The other is a
  // report returning E_FAIL, which skips the wait. Each still sends exactly one report.
  const Case cases[] = {{"no client in time", S_OK, 200}, {"report refused", E_FAIL, 60000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerPipe pipe;
    ASSERT_NE(INVALID_HANDLE_VALUE, pipe.server().m_hPipe);
    g_reportResult = c.report;
    EXPECT_EQ(E_FAIL, pipe.server().WaitClientConnect(c.timeoutMs, CountReport));
    EXPECT_EQ(1, g_reports);
    // A client arriving now would complete any connect still outstanding and write into the frame
    // that was left.
    EXPECT_TRUE(StackSurvivesAClient(pipe.name()));
  }
}

TEST(WaitClientConnect, NoInstanceNoReport) {
  // With no instance, WaitClientConnect returns before it creates its event or calls the report.
  X_Pipe_Server_Class server{INVALID_HANDLE_VALUE};
  g_reports = 0;
  EXPECT_EQ(E_FAIL, server.WaitClientConnect(100, CountReport));
  EXPECT_EQ(0, g_reports);
}

TEST(LaunchPipeClient, KeepsOnlyAServerOfItsOwnUser) {
  ServerPipe pipe;
  ASSERT_NE(INVALID_HANDLE_VALUE, pipe.server().m_hPipe);
  // The server is this very process, so ConnectLaunchPipe's user and integrity check passes.
  HANDLE client = ConnectLaunchPipe(pipe.name().c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, client) << GetLastError();

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof system;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
  // SYSTEM is not the server's user here, and a null SID fails at once. Only this process's own
  // user passes below.
  EXPECT_FALSE(PipeServerRunsAs(client, system, token));
  EXPECT_FALSE(PipeServerRunsAs(client, nullptr, token));

  BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  EXPECT_TRUE(PipeServerRunsAs(client, reinterpret_cast<TOKEN_USER*>(user)->User.Sid, token));
  CloseHandle(token);
  CloseHandle(client);
}

TEST(LaunchPipeClient, TrustsAServerTokenAtTheClientsIntegrityLevel) {
  HANDLE self = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &self));
  HANDLE copy = nullptr;
  // A duplicate carries its source's label, so both directions compare equal levels and pass.
  ASSERT_TRUE(DuplicateTokenEx(self, TOKEN_QUERY, nullptr, SecurityIdentification, TokenPrimary, &copy));
  EXPECT_TRUE(IntegrityAtLeast(self, self));
  EXPECT_TRUE(IntegrityAtLeast(copy, self));
  EXPECT_TRUE(IntegrityAtLeast(self, copy));
  CloseHandle(copy);
  CloseHandle(self);
}

namespace {

// The level of a token as the platform reports it; false when it will not.
bool ReadLevel(HANDLE token, DWORD* level) {
  alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) return false;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
  *level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
  return true;
}

// A primary copy of `token` labelled with `level`.
HANDLE Relabelled(HANDLE token, DWORD level) {
  HANDLE copy = nullptr;
  // TOKEN_ADJUST_DEFAULT is the access SetTokenInformation needs to change the label.
  if (!DuplicateTokenEx(token, TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, nullptr, SecurityIdentification, TokenPrimary,
                        &copy)) {
    return nullptr;
  }
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
  PSID sid = nullptr;
  // A SID under the mandatory label authority whose only sub-authority is `level`, for example
  // SECURITY_MANDATORY_LOW_RID.
  AllocateAndInitializeSid(&authority, 1, level, 0, 0, 0, 0, 0, 0, 0, &sid);
  TOKEN_MANDATORY_LABEL label{};
  label.Label.Sid = sid;
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  // The size covers the header and the SID it points to. Results go unchecked here because each
  // case reads the level back.
  SetTokenInformation(copy, TokenIntegrityLevel, &label, sizeof label + GetLengthSid(sid));
  FreeSid(sid);
  return copy;
}

}  // namespace

// Each case checks first that its token is what it should be: Wine 8 reports
// every token, of any level or access, as high and ignores a new label.
TEST(LaunchPipeClient, RefusesAServerTokenBelowTheClientsLevelOrOfUnknownLevel) {
  HANDLE self = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &self));
  DWORD selfLevel = 0;
  ASSERT_TRUE(ReadLevel(self, &selfLevel));
  // Lowering to low proves something only from a higher start.
  ASSERT_GT(selfLevel, static_cast<DWORD>(SECURITY_MANDATORY_LOW_RID));
  HANDLE low = Relabelled(self, SECURITY_MANDATORY_LOW_RID);
  ASSERT_NE(nullptr, low);
  HANDLE unreadable = nullptr;  // open, but not for reading its label
  // TOKEN_QUERY_SOURCE alone does not allow reading TokenIntegrityLevel, so the level read fails
  // on this handle.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY_SOURCE, &unreadable));

  struct Case {
    const char* name;
    HANDLE server;
    HANDLE client;
    bool staged;
  };
  DWORD level = 0;
  // staged is evaluated once per case. A case runs only if the platform really produced the token
  // it describes.
  const Case cases[] = {
      {"server at low", low, self, ReadLevel(low, &level) && level == SECURITY_MANDATORY_LOW_RID},
      {"server level unreadable", unreadable, self, !ReadLevel(unreadable, &level)},
      {"client level unreadable", self, unreadable, !ReadLevel(unreadable, &level)},
  };
  std::string notStaged;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.staged) {
      notStaged += std::string(" [") + c.name + "]";
      continue;
    }
    EXPECT_FALSE(IntegrityAtLeast(c.server, c.client));
  }
  CloseHandle(unreadable);
  CloseHandle(low);
  CloseHandle(self);
  // Cases that could not be staged end as a skip after the others ran, not as passes.
  if (!notStaged.empty()) GTEST_SKIP() << "the platform cannot stage:" << notStaged;
}

TEST(PipeTransfer, TextsThatCannotCrossUnchangedAreNotWritten) {
  ServerPipe pipe;
  HANDLE client = OpenClient(pipe.name());
  ASSERT_NE(INVALID_HANDLE_VALUE, client);
  ASSERT_EQ(S_OK, pipe.server().WaitClientConnect(1000, CountReport));
  // 0xD800 is a high surrogate with no low one after it, which WC_ERR_INVALID_CHARS rejects.
  const wchar_t lone[] = {L'a', 0xD800, L'b', 0};
  EXPECT_EQ(E_FAIL, WriteDataToPipe(pipe.server().m_hPipe, lone));
  EXPECT_EQ(E_FAIL, WriteDataToPipe(pipe.server().m_hPipe, nullptr));
  DWORD available = 1;
  // Zero bytes available shows that neither failed call wrote anything, not even part of a
  // message.
  EXPECT_TRUE(PeekNamedPipe(client, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(0u, available);
  CloseHandle(client);
}
