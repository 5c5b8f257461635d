/*
 * Writes the log settings file and reads log files as CRLF-split lines. Each line is parsed with
 * one regex into thread, stamp, file, line, tag, level, function and message. The helper lists
 * differ in how they treat lines that do not parse: LogMessages, LevelMessages and LevelSteps keep
 * those lines unchanged, while the others skip them.
 */
#include "support/LogLines.h"

#include <regex>

#include "support/Files.h"

namespace support {

bool WriteLogSettings(const std::wstring& ini, const std::wstring& logFile, int destination) {
  return WriteFileBytes(ini, "[LOG]\r\nDestination=" + std::to_string(destination) +
                                 "\r\nLevel=3\r\nTimeDateFormat=0\r\nLogFile=" + Utf8(logFile) + "\r\n");
}

std::vector<std::string> ReadLogLines(const std::wstring& path) { return Split(ReadFileBytes(path), "\r\n"); }

bool ParseLogLine(const std::string& text, LogLine* out) {
  static const std::regex re(
      R"(^( \[TID: \d+\] )?)"
      R"(((?:\d{4}-\d\d-\d\d |\d\d/\d\d )?\d\d:\d\d:\d\d\.\d{3}: |\d+\.\d{3}: )?)"
      R"(([^ ()]+)\((-?\d+)\): (.*?) \[(ERR|WRN|INF|TRC)\] \((.*?)\): )");
  std::smatch m;
  if (!std::regex_search(text, m, re)) return false;
  out->thread = m[1];
  out->stamp = m[2];
  out->file = m[3];
  out->line = std::stoi(m[4]);
  out->tag = m[5];
  out->level = m[6];
  out->function = m[7];
  // The message is everything after the matched prefix, so it may itself contain brackets or
  // colons.
  out->message = text.substr(static_cast<size_t>(m.length(0)));
  return true;
}

std::vector<LogLine> ParseLogLines(const std::vector<std::string>& lines) {
  std::vector<LogLine> out;
  for (const auto& l : lines) {
    LogLine p;
    if (ParseLogLine(l, &p)) out.push_back(p);
  }
  return out;
}

std::vector<std::string> LogMessages(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    LogLine p;
    out.push_back(ParseLogLine(l, &p) ? p.message : l);
  }
  return out;
}

std::string LevelMessage(const LogLine& line) { return line.level + " " + line.message; }

bool IsScopeLine(const LogLine& line) {
  // rfind with position 0 tests for a prefix, so only trace lines that begin "ENTER " or "LEAVE "
  // count.
  return line.level == "TRC" && (line.message.rfind("ENTER ", 0) == 0 || line.message.rfind("LEAVE ", 0) == 0);
}

std::vector<std::string> LevelMessages(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    LogLine p;
    out.push_back(ParseLogLine(l, &p) ? LevelMessage(p) : l);
  }
  return out;
}

std::vector<std::string> LevelSteps(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    LogLine p;
    // Unparsed lines are kept, but entry and exit trace lines are dropped.
    if (!ParseLogLine(l, &p)) out.push_back(l);
    else if (!IsScopeLine(p)) out.push_back(LevelMessage(p));
  }
  return out;
}

std::vector<std::string> LevelMessagesOf(const std::vector<std::string>& lines, const std::string& function) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    LogLine p;
    if (ParseLogLine(l, &p) && p.function == function) out.push_back(LevelMessage(p));
  }
  return out;
}

bool HasLogLine(const std::vector<std::string>& lines, const std::string& level, const std::string& message) {
  for (const auto& l : lines) {
    LogLine p;
    // The message must match exactly, with no prefix or substring match.
    if (ParseLogLine(l, &p) && p.level == level && p.message == message) return true;
  }
  return false;
}

}  // namespace support
