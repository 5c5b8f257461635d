// The shell calls that a test build linked with kbd_shell_journal noted in
// "shellcalls.txt" beside its executable (see ShellJournal.cpp).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/Files.h"

namespace support {

struct ShellCall {
  bool owner = false;
  std::string verb;  // "(null)" for none, as every text
  std::string file;
  std::string parameters;
  std::string folder;
  int show = -1;
};

inline std::vector<ShellCall> ReadShellCalls(const std::wstring& folder) {
  std::vector<ShellCall> out;
  for (const auto& line : Split(ReadFileBytes(folder + L"\\shellcalls.txt"), "\r\n")) {
    std::vector<std::string> f = Split(line, "\t");
    if (f.size() != 6) continue;
    out.push_back({f[0] == "1", f[1], f[2], f[3], f[4], std::atoi(f[5].c_str())});
  }
  return out;
}

}  // namespace support
