#include "support/FakeDevice.h"

#include <sstream>

#include "support/Files.h"

namespace support {

std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

std::string HexWords(std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t w : words) out += Hex(&w, 4);
  return out;
}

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
  std::string text = "# fake device script\r\n";
  for (const auto& l : lines_) text += l + "\r\n";
  WriteFileBytes(script_, text);
}

void FakeDevice::UseInThisProcess() const { SetEnvironmentVariableW(L"KBD_FAKE_DEVICE", script_.c_str()); }

std::vector<JournalEntry> FakeDevice::Journal() const {
  std::vector<JournalEntry> out;
  std::istringstream in(ReadFileBytes(journal()));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    JournalEntry e;
    std::istringstream parts(line);
    std::string part;
    bool first = true;
    while (std::getline(parts, part, '\t')) {
      if (first) {
        e.call = part;
        first = false;
        continue;
      }
      size_t eq = part.find('=');
      if (eq != std::string::npos) e.fields[part.substr(0, eq)] = part.substr(eq + 1);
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
