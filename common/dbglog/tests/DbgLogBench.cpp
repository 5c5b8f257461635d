// Prints the cost of one log call in three settings:
//   a site when Destination is 0, a site above Level, a line written to the shared file.
// Settings are read once per process, so each case runs in a copy of this
// program in a folder of its own with its own "DbgLog.ini".
//   dbglog_bench.exe [calls]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DbgLog.h"

namespace {

double Measure(long calls) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  for (long i = 0; i < calls; ++i) LOG_INF(L"bench line %d of %s", static_cast<int>(i), L"text");
  QueryPerformanceCounter(&b);
  return static_cast<double>(b.QuadPart - a.QuadPart) * 1e9 / static_cast<double>(f.QuadPart) /
         static_cast<double>(calls);
}

SIZE_T HeapBytesInUse() {
  PROCESS_HEAP_ENTRY e{};
  SIZE_T used = 0;
  HANDLE heap = GetProcessHeap();
  HeapLock(heap);
  while (HeapWalk(heap, &e)) {
    if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) used += e.cbData;
  }
  HeapUnlock(heap);
  return used;
}

int RunCase(long calls) {
  // The first call reads the settings and opens the file; the rest is the steady cost.
  LOG_INF(L"warm-up %d", 0);
  SIZE_T before = HeapBytesInUse();
  double ns = Measure(calls);
  SIZE_T after = HeapBytesInUse();
  std::printf("%.1f %lld\n", ns, static_cast<long long>(after) - static_cast<long long>(before));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 2 && std::wstring(argv[1]) == L"--case") return RunCase(_wtol(argv[2]));
  long calls = argc > 1 ? _wtol(argv[1]) : 200000;

  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);

  struct Case {
    const char* name;
    const char* ini;
  } cases[] = {
      {"filtered by Destination 0", "Destination=0\r\nLevel=3\r\n"},
      {"filtered by Level (INF site, Level 0)", "Destination=2\r\nLevel=0\r\n"},
      {"written to the shared file", "Destination=2\r\nLevel=3\r\n"},
  };
  std::printf("%-40s %12s %16s\n", "case", "ns/call", "heap growth (B)");
  for (const auto& c : cases) {
    std::wstring dir = std::wstring(temp) + L"dbglog-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    std::wstring exe = dir + L"\\bench.exe";
    CopyFileW(self, exe.c_str(), FALSE);
    std::wstring log = dir + L"\\log.txt";
    std::string ini = std::string("[LOG]\r\n") + c.ini + "TimeDateFormat=1\r\nLogFile=";
    for (wchar_t ch : log) ini.push_back(static_cast<char>(ch));
    ini += "\r\n";
    HANDLE f = CreateFileW((dir + L"\\DbgLog.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(f, ini.data(), static_cast<DWORD>(ini.size()), &written, nullptr);
    CloseHandle(f);

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE rd, wr;
    CreatePipe(&rd, &wr, &sa, 0);
    SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = wr;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"bench.exe --case " + std::to_wstring(calls);
    if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi)) {
      CloseHandle(wr);
      char out[256] = {};
      DWORD got = 0;
      ReadFile(rd, out, sizeof out - 1, &got, nullptr);
      WaitForSingleObject(pi.hProcess, INFINITE);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
      double ns = 0;
      long long heap = 0;
      std::sscanf(out, "%lf %lld", &ns, &heap);
      std::printf("%-40s %12.1f %16lld\n", c.name, ns, heap);
    } else {
      CloseHandle(wr);
      std::printf("%-40s %12s\n", c.name, "(could not start)");
    }
    CloseHandle(rd);
    DeleteFileW(exe.c_str());
    DeleteFileW((dir + L"\\DbgLog.ini").c_str());
    DeleteFileW(log.c_str());
    RemoveDirectoryW(dir.c_str());
  }
  std::printf("(%ld calls per case; heap growth: change of the process heap over all calls after the first)\n", calls);
  return 0;
}
