// A deliverable copied into a scratch folder with a "DbgLog.ini" beside it
// that writes every line to "log.txt" in that folder; run as a real process.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"

namespace support {

class ProgramCopy {
 public:
  // `binary` is a host path (a KBD_BIN_ macro) or a Windows path; `name` the copy's file name.
  explicit ProgramCopy(const std::wstring& binary, const std::wstring& name = L"");

  const TempDir& dir() const { return dir_; }
  const std::wstring& exe() const { return exe_; }
  std::wstring LogPath() const { return dir_.File(L"log.txt"); }

  // Runs the copy with exactly `commandLine`, in its own folder.
  ProcessResult Run(const std::wstring& commandLine, const std::map<std::wstring, std::wstring>& env = {},
                    DWORD timeoutMs = 30000) const;

  std::vector<LogLine> Log() const { return ParseLogLines(ReadLogLines(LogPath())); }
  // "LVL message" of every line, in order.
  std::vector<std::string> Messages() const;
  // The same without the ENTER and LEAVE lines of the scopes.
  std::vector<std::string> Steps() const;

 private:
  TempDir dir_;
  std::wstring exe_;
};

}  // namespace support
