#include "support/RecorderLog.h"

#include "support/Files.h"

namespace support {

std::vector<RecorderEntry> ReadRecorderLog(const std::wstring& folder) {
  std::vector<RecorderEntry> out;
  for (const auto& line : Split(ReadFileBytes(folder + L"\\recorder.log"), "\r\n")) {
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    out.push_back({FromUtf8(line.substr(0, tab1)), FromUtf8(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                   FromUtf8(line.substr(tab2 + 1))});
  }
  return out;
}

}  // namespace support
