#include "support/ProgramCopy.h"

namespace support {

ProgramCopy::ProgramCopy(const std::wstring& binary, const std::wstring& name) : exe_(dir_.Copy(binary, name)) {
  WriteFileBytes(dir_.File(L"DbgLog.ini"), "[LOG]\r\nDestination=2\r\nLevel=3\r\nTimeDateFormat=0\r\nLogFile=" +
                                               Utf8(LogPath()) + "\r\n");
}

ProcessResult ProgramCopy::Run(const std::wstring& commandLine, const std::map<std::wstring, std::wstring>& env,
                               DWORD timeoutMs) const {
  return RunProcess({exe_, commandLine, dir_.path(), env}, timeoutMs);
}

std::vector<std::string> ProgramCopy::Messages() const {
  std::vector<std::string> out;
  for (const auto& l : Log()) out.push_back(l.level + " " + l.message);
  return out;
}

std::vector<std::string> ProgramCopy::Steps() const {
  std::vector<std::string> out;
  for (const auto& l : Log()) {
    if (l.level == "TRC" && (l.message.rfind("ENTER ", 0) == 0 || l.message.rfind("LEAVE ", 0) == 0)) continue;
    out.push_back(l.level + " " + l.message);
  }
  return out;
}

}  // namespace support
