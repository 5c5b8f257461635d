/*
 * Copies a program into a temporary folder of its own with log settings beside it, runs it there,
 * and reads back the log the run left.
 */
#include "support/ProgramCopy.h"

namespace support {

ProgramCopy::ProgramCopy(const std::wstring& binary, const std::wstring& name) : exe_(dir_.Copy(binary, name)) {
  // The default destination 2 holds the file for the program while it runs, so the log is read
  // after Run returns.
  WriteLogSettings(dir_.File(L"DbgLog.ini"), LogPath());
}

ProcessResult ProgramCopy::Run(const std::wstring& commandLine, const std::map<std::wstring, std::wstring>& env,
                               DWORD timeoutMs) const {
  // Output capture stays on, its default, and the copy runs with its own folder as working folder.
  return RunProcess({exe_, commandLine, dir_.path(), env}, timeoutMs);
}

std::vector<std::string> ProgramCopy::Messages() const { return LevelMessages(ReadLogLines(LogPath())); }

std::vector<std::string> ProgramCopy::Steps() const { return LevelSteps(ReadLogLines(LogPath())); }

}  // namespace support
