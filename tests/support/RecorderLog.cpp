#include "support/RecorderLog.h"

#include "support/Files.h"

namespace support {

std::vector<RecorderEntry> ReadRecorderLog(const std::wstring& folder) {
  std::string bytes = ReadFileBytes(folder + L"\\recorder.log");
  std::vector<RecorderEntry> out;
  size_t start = 0;
  for (;;) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) break;
    std::string line = bytes.substr(start, end - start);
    start = end + 2;
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    out.push_back({FromUtf8(line.substr(0, tab1)), FromUtf8(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                   FromUtf8(line.substr(tab2 + 1))});
  }
  return out;
}

std::vector<RecorderEntry> WaitForRecorder(const std::wstring& folder, size_t count, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    auto entries = ReadRecorderLog(folder);
    if (entries.size() >= count || GetTickCount() - start >= timeoutMs) return entries;
    Sleep(50);
  }
}

std::vector<RecorderEntry> RecorderAfterGrace(const std::wstring& folder, DWORD graceMs) {
  Sleep(graceMs);
  return ReadRecorderLog(folder);
}

}  // namespace support
