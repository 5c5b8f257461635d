// Diagnostic log files for tests: the settings that send every line to a file,
// and the file's lines as bytes, their parts, and the "LVL message" form the tests compare.
#pragma once

#include <string>
#include <vector>

namespace support {

// "DbgLog.ini" at `ini` that writes every level to `logFile`, time stamps
// without a date. Destination 2 keeps the file to the program while it runs;
// 3 appends line by line, so that a test can read the file meanwhile.
bool WriteLogSettings(const std::wstring& ini, const std::wstring& logFile, int destination = 2);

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
// "LVL message" of one line.
std::string LevelMessage(const LogLine& line);
bool IsScopeLine(const LogLine& line);  // a scope's TRC "ENTER " or "LEAVE " line
// "LVL message" of the lines in order; a line that does not parse (the rest of a
// line cut short by a character the log cannot write) is kept whole.
std::vector<std::string> LevelMessages(const std::vector<std::string>& lines);
// The same without the scopes' ENTER and LEAVE lines.
std::vector<std::string> LevelSteps(const std::vector<std::string>& lines);
// "LVL message" of the lines that `function` wrote.
std::vector<std::string> LevelMessagesOf(const std::vector<std::string>& lines, const std::string& function);
// Whether a line at `level` carries exactly `message`.
bool HasLogLine(const std::vector<std::string>& lines, const std::string& level, const std::string& message);

}  // namespace support
