// Prints the cost of one log call in three settings:
//   a site when Destination is 0, a site above Level, a line written to the shared file;
// and beside each the floor on this machine: the bare buffered write of the
// same line's bytes to a stream opened as the log file is, and the time stamp
// alone (the local time and its formatting, as in the default stamp).
// Settings are read once per process, so each case runs in a copy of this
// program in a folder of its own with its own "DbgLog.ini".
//   dbglog_bench.exe [calls]
#include <windows.h>

#include <share.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DbgLog.h"

namespace {

class Stopwatch {
 public:
  Stopwatch() {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
  }
  double NsPer(long calls) const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start_.QuadPart) * 1e9 /
           static_cast<double>(frequency_.QuadPart) / static_cast<double>(calls);
  }

 private:
  LARGE_INTEGER frequency_, start_;
};

double Measure(long calls) {
  Stopwatch watch;
  for (long i = 0; i < calls; ++i) LOG_INF(L"bench line %d of %s", static_cast<int>(i), L"text");
  return watch.NsPer(calls);
}

// The line's bytes as the program hands them to its text stream: the stream
// writes the line feed as CR LF.
double MeasureBareWrite(const std::wstring& path, const std::string& line, long calls) {
  FILE* f = _wfsopen(path.c_str(), L"w", _SH_DENYRW);
  if (!f) return 0;
  Stopwatch watch;
  for (long i = 0; i < calls; ++i) fwrite(line.data(), 1, line.size(), f);
  double ns = watch.NsPer(calls);
  fclose(f);
  DeleteFileW(path.c_str());
  return ns;
}

double MeasureTimeStamp(long calls) {
  wchar_t part[64];
  Stopwatch watch;
  for (long i = 0; i < calls; ++i) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, L"HH:mm:ss", part, 64);
  }
  return watch.NsPer(calls);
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

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  char chunk[65536];
  DWORD got;
  while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(f);
  return bytes;
}

// The last whole line of a log file, with the line feed that the program
// handed to its stream in place of the CR LF in the file.
std::string LastLine(const std::string& bytes) {
  size_t end = bytes.rfind("\r\n");
  if (end == std::string::npos) return {};
  size_t start = end == 0 ? std::string::npos : bytes.rfind("\r\n", end - 1);
  start = start == std::string::npos ? 0 : start + 2;
  return bytes.substr(start, end - start) + "\n";
}

struct Case {
  const char* name;
  const char* ini;
  double ns = -1;  // below 0: could not start
  long long heap = 0;
};

// Runs one case in a copy of this program; returns the bytes of its log file.
std::string RunCopy(Case& c, long calls, const std::wstring& self, const std::wstring& dir) {
  CreateDirectoryW(dir.c_str(), nullptr);
  std::wstring exe = dir + L"\\bench.exe";
  CopyFileW(self.c_str(), exe.c_str(), FALSE);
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
  bool started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi);
  CloseHandle(wr);
  if (started) {
    char out[256] = {};
    DWORD got = 0;
    ReadFile(rd, out, sizeof out - 1, &got, nullptr);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    std::sscanf(out, "%lf %lld", &c.ns, &c.heap);
  }
  CloseHandle(rd);
  std::string bytes = ReadBytes(log);
  DeleteFileW(exe.c_str());
  DeleteFileW((dir + L"\\DbgLog.ini").c_str());
  DeleteFileW(log.c_str());
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 2 && std::wstring(argv[1]) == L"--case") return RunCase(_wtol(argv[2]));
  long calls = argc > 1 ? _wtol(argv[1]) : 200000;

  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring dir = std::wstring(temp) + L"dbglog-bench-" + std::to_wstring(GetCurrentProcessId());

  Case cases[] = {
      {"filtered by Destination 0", "Destination=0\r\nLevel=3\r\n"},
      {"filtered by Level (INF site, Level 0)", "Destination=2\r\nLevel=0\r\n"},
      {"written to the shared file", "Destination=2\r\nLevel=3\r\n"},
  };
  std::string line;
  for (auto& c : cases) {
    std::string bytes = RunCopy(c, calls, self, dir);
    if (!bytes.empty()) line = LastLine(bytes);
  }
  // The floors, on the bytes of the last line that the written case wrote.
  double write = line.empty() ? 0 : MeasureBareWrite(dir + L"\\floor.txt", line, calls);
  double stamp = MeasureTimeStamp(calls);
  RemoveDirectoryW(dir.c_str());
  double floor = write + stamp;

  std::printf("%-40s %10s %12s %12s %10s %8s %16s\n", "case", "ns/call", "bare write", "time stamp", "floor",
              "ratio", "heap growth (B)");
  for (const auto& c : cases) {
    if (c.ns < 0) {
      std::printf("%-40s %10s\n", c.name, "(could not start)");
      continue;
    }
    std::printf("%-40s %10.1f %12.1f %12.1f %10.1f %7.2fx %16lld\n", c.name, c.ns, write, stamp, floor,
                floor > 0 ? c.ns / floor : 0.0, c.heap);
  }
  // The file holds the line feed as CR LF: one byte more than was handed over.
  std::printf("(%ld calls per case; floor: bare write of the same %d-byte line + time stamp alone; "
              "ratio: ns/call over floor; heap growth: change of the process heap over all calls after the "
              "first)\n",
              calls, static_cast<int>(line.size() + 1));
  return 0;
}
