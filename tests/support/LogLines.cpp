#include "support/LogLines.h"

#include <regex>

#include "support/Files.h"

namespace support {

std::vector<std::string> ReadLogLines(const std::wstring& path) {
  std::string bytes = ReadFileBytes(path);
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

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

bool HasLogLine(const std::vector<std::string>& lines, const std::string& level, const std::string& message) {
  for (const auto& l : lines) {
    LogLine p;
    if (ParseLogLine(l, &p) && p.level == level && p.message == message) return true;
  }
  return false;
}

}  // namespace support
