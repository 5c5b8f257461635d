#include "support/RecorderLog.h"

#include <cstdlib>

#include "support/Files.h"

namespace support {

std::vector<RecorderEntry> ReadRecorderLog(const std::wstring& folder) {
  std::vector<RecorderEntry> out;
  for (const auto& line : Split(ReadFileBytes(folder + L"\\recorder.log"), "\r\n")) {
    // The command line may hold a tab; the path, the folder and the show state do not.
    size_t first = line.find('\t');
    size_t last = line.rfind('\t');
    size_t folderAt = last == std::string::npos || last == 0 ? std::string::npos : line.rfind('\t', last - 1);
    if (first == std::string::npos || folderAt == std::string::npos || folderAt <= first) continue;
    RecorderEntry e;
    e.path = FromUtf8(line.substr(0, first));
    e.commandLine = FromUtf8(line.substr(first + 1, folderAt - first - 1));
    e.currentDir = FromUtf8(line.substr(folderAt + 1, last - folderAt - 1));
    std::string show = line.substr(last + 1);
    if (show != "-") e.showWindow = std::atoi(show.c_str());
    out.push_back(e);
  }
  return out;
}

}  // namespace support
