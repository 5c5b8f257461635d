// Reads diagnostic log files: the lines as bytes, and their parts.
#pragma once

#include <string>
#include <vector>

namespace support {

// The file's lines, split at CR LF; a last line without its end is kept as it is.
std::vector<std::string> ReadLogLines(const std::wstring& path);

// One line: [thread prefix][time stamp]file(line): tag [LVL] (Function): message
struct LogLine {
  std::string thread;  // " [TID: n] " or empty
  std::string stamp;   // the time stamp with its ": ", or empty
  std::string file;
  int line = 0;
  std::string tag;
  std::string level;
  std::string function;  // the qualified name, without " (" and ")"
  std::string message;
};

bool ParseLogLine(const std::string& text, LogLine* out);
std::vector<LogLine> ParseLogLines(const std::vector<std::string>& lines);
// The messages of the lines, in order (lines that do not parse give their whole text).
std::vector<std::string> LogMessages(const std::vector<std::string>& lines);
// Whether a line at `level` carries exactly `message`.
bool HasLogLine(const std::vector<std::string>& lines, const std::string& level, const std::string& message);

}  // namespace support
