// The source text behind a log line, for tests that check where a line says
// it was written: the line of that number in the named file, and the function
// whose body holds it. Header only; the tests that use it are given the
// checkout's folder by their build (KBD_SOURCE_DIR).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Text.h"

namespace support {

// Folders of the checkout at `root` (a host path), as Wine sees them.
inline std::vector<std::wstring> SourceFolders(const std::wstring& root, const std::vector<std::wstring>& relative) {
  std::vector<std::wstring> folders;
  for (const auto& r : relative) folders.push_back(HostPath(root + L"/" + r));
  return folders;
}

// The lines of a source file, the first at index 0; none when it cannot be read.
inline std::vector<std::string> SourceFileLines(const std::wstring& path) { return OutputLines(ReadFileBytes(path)); }

// The definition that holds line `index`: the first line at or above it that
// begins in the first column with a name (a function's head in this suite's
// layout); empty when there is none.
inline std::string DefinitionAt(const std::vector<std::string>& lines, size_t index) {
  for (size_t i = index + 1; i-- > 0;) {
    const std::string& l = lines[i];
    if (l.empty()) continue;
    char c = l[0];
    if (c == ' ' || c == '\t' || c == '}' || c == '#' || c == '/') continue;
    return l;
  }
  return {};
}

// Whether `definition` defines `function` ("Class::Method"): its name followed
// by "(". Namespaces in front of the name may be left out by the definition,
// which then stands in a namespace block.
inline bool Defines(const std::string& definition, std::string function) {
  auto isNameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
  };
  for (;;) {
    std::string head = function + "(";
    for (size_t at = definition.find(head); at != std::string::npos; at = definition.find(head, at + 1)) {
      if (at == 0 || !isNameChar(definition[at - 1])) return true;
    }
    size_t colons = function.find("::");
    if (colons == std::string::npos) return false;
    function = function.substr(colons + 2);
  }
}

// Whether the log line names a line of its file, in one of the folders, that
// lies in the function of the line's label and holds `text` (the call that
// writes the line, or that hands the line's caller to the code that writes it).
inline testing::AssertionResult WrittenAt(const std::vector<std::wstring>& folders, const LogLine& line,
                                          const std::string& text) {
  std::string seen;
  for (const auto& folder : folders) {
    std::vector<std::string> lines = SourceFileLines(folder + L"\\" + FromUtf8(line.file));
    if (lines.empty()) continue;
    if (line.line < 1 || static_cast<size_t>(line.line) > lines.size()) {
      seen += "\n  " + Utf8(folder) + ": the file has " + std::to_string(lines.size()) + " lines";
      continue;
    }
    const std::string& source = lines[static_cast<size_t>(line.line) - 1];
    std::string definition = DefinitionAt(lines, static_cast<size_t>(line.line) - 1);
    if (source.find(text) != std::string::npos && Defines(definition, line.function)) {
      return testing::AssertionSuccess();
    }
    seen += "\n  " + Utf8(folder) + ": \"" + source + "\" in \"" + definition + "\"";
  }
  if (seen.empty()) seen = "\n  no folder holds the file";
  return testing::AssertionFailure() << line.file << "(" << line.line << ") [" << line.level << "] (" << line.function
                                     << "): " << line.message << "\n  wanted \"" << text << "\" in " << line.function
                                     << seen;
}

}  // namespace support
