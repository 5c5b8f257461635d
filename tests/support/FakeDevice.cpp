/*
 * Scripts a fake device by keeping its lines in memory and rewriting the whole script file after
 * each change, then reads back the journal the device writes beside it. The journal's path is
 * always the script's path plus ".journal". Each journal line is tab-separated: the call's name
 * first, then key=value fields. Journal() re-reads the file on every call, and Calls() filters its
 * result.
 */
#include "support/FakeDevice.h"

#include "support/Files.h"

namespace support {

std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

std::string HexWords(std::initializer_list<uint32_t> words) {
  std::string out;
  // Each word adds 4 bytes to the run.
  for (uint32_t w : words) out += Hex(&w, 4);
  return out;
}

// The journal is cleared here so that entries from a previous run with the same script path are
// not read back.
FakeDevice::FakeDevice(std::wstring scriptPath) : script_(std::move(scriptPath)) {
  Save();
  ClearJournal();
}

FakeDevice& FakeDevice::Line(const std::string& line) {
  lines_.push_back(line);
  Save();
  return *this;
}

void FakeDevice::Set(const std::vector<std::string>& lines) {
  lines_ = lines;
  Save();
}

void FakeDevice::Save() const {
  // The header line and CRLF endings are written on every save, so even an empty script has one
  // line.
  std::string text = "# fake device script\r\n";
  for (const auto& l : lines_) text += l + "\r\n";
  WriteFileBytes(script_, text);
}

void FakeDevice::UseInThisProcess() const { SetEnvironmentVariableW(L"KBD_FAKE_DEVICE", script_.c_str()); }

std::vector<JournalEntry> FakeDevice::Journal() const {
  std::vector<JournalEntry> out;
  for (const auto& line : OutputLines(ReadFileBytes(journal()))) {
    if (line.empty()) continue;
    // A non-empty line always gives at least one part, so parts[0] exists; e.g.
    // "open\tpath=x\tmode=r" gives call "open" with fields path=x and mode=r.
    std::vector<std::string> parts = Split(line, "\t");
    JournalEntry e;
    e.call = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
      size_t eq = parts[i].find('=');
      // Parts without '=' are dropped, and a repeated key keeps its last value.
      if (eq != std::string::npos) e.fields[parts[i].substr(0, eq)] = parts[i].substr(eq + 1);
    }
    out.push_back(e);
  }
  return out;
}

std::vector<JournalEntry> FakeDevice::Calls(const std::string& call) const {
  std::vector<JournalEntry> out;
  for (auto& e : Journal()) {
    if (e.call == call) out.push_back(e);
  }
  return out;
}

void FakeDevice::ClearJournal() const { DeleteFileW(journal().c_str()); }

}  // namespace support
