// The launch pipe's server wait and client check, run in this process on a
// pipe name of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "X_Pipe.h"

namespace {

std::wstring TestPipeName() {
  return L"\\\\.\\pipe\\kbd-xpipe-test-" + std::to_wstring(GetCurrentProcessId());
}

int g_reports = 0;
HRESULT g_reportResult = S_OK;
HRESULT CountReport() {
  ++g_reports;
  return g_reportResult;
}

HANDLE OpenClient(const std::wstring& name) {
  return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                     nullptr);
}

// A connect left pending would complete into the record on the stack frame
// that WaitClientConnect has left: the frame of this call, made from the same
// place, covers it, and a client arriving must leave it untouched.
__attribute__((noinline)) bool StackSurvivesAClient(const std::wstring& name) {
  volatile unsigned char area[16384];
  for (auto& b : area) b = 0xAB;
  HANDLE client = OpenClient(name);
  Sleep(200);
  bool intact = true;
  for (auto& b : area) intact = intact && b == 0xAB;
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  return intact;
}

class ServerPipe {
 public:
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
  HANDLE client = OpenClient(pipe.name());
  ASSERT_NE(INVALID_HANDLE_VALUE, client);
  EXPECT_EQ(S_OK, pipe.server().WaitClientConnect(60000, CountReport));
  EXPECT_EQ(1, g_reports);
  // The connection is the client's: the request reaches it.
  char bytes[8] = {};
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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
  EXPECT_EQ(E_FAIL, pipe.server().WaitClientConnect(60000, CountReport));
  EXPECT_EQ(0, g_reports);
}

TEST(WaitClientConnect, AConnectGivenUpIsCancelledBeforeItsRecordGoes) {
  struct Case {
    const char* name;
    HRESULT report;
    DWORD timeoutMs;
  };
  const Case cases[] = {{"no client in time", S_OK, 200}, {"report refused", E_FAIL, 60000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerPipe pipe;
    ASSERT_NE(INVALID_HANDLE_VALUE, pipe.server().m_hPipe);
    g_reportResult = c.report;
    EXPECT_EQ(E_FAIL, pipe.server().WaitClientConnect(c.timeoutMs, CountReport));
    EXPECT_EQ(1, g_reports);
    EXPECT_TRUE(StackSurvivesAClient(pipe.name()));
  }
}

TEST(WaitClientConnect, NoInstanceNoReport) {
  X_Pipe_Server_Class server{INVALID_HANDLE_VALUE};
  g_reports = 0;
  EXPECT_EQ(E_FAIL, server.WaitClientConnect(100, CountReport));
  EXPECT_EQ(0, g_reports);
}

TEST(LaunchPipeClient, KeepsOnlyAServerOfItsOwnUser) {
  ServerPipe pipe;
  ASSERT_NE(INVALID_HANDLE_VALUE, pipe.server().m_hPipe);
  HANDLE client = ConnectLaunchPipe(pipe.name().c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, client) << GetLastError();

  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof system;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
  EXPECT_FALSE(PipeServerRunsAs(client, system));
  EXPECT_FALSE(PipeServerRunsAs(client, nullptr));

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  CloseHandle(token);
  EXPECT_TRUE(PipeServerRunsAs(client, reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
  CloseHandle(client);
}

TEST(PipeTransfer, TextsThatCannotCrossUnchangedAreNotWritten) {
  ServerPipe pipe;
  HANDLE client = OpenClient(pipe.name());
  ASSERT_NE(INVALID_HANDLE_VALUE, client);
  ASSERT_EQ(S_OK, pipe.server().WaitClientConnect(1000, CountReport));
  const wchar_t lone[] = {L'a', 0xD800, L'b', 0};
  EXPECT_EQ(E_FAIL, WriteDataToPipe(pipe.server().m_hPipe, lone));
  EXPECT_EQ(E_FAIL, WriteDataToPipe(pipe.server().m_hPipe, nullptr));
  DWORD available = 1;
  EXPECT_TRUE(PeekNamedPipe(client, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(0u, available);
  CloseHandle(client);
}
