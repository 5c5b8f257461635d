// Scripts the fake device of test builds (device_fake) and reads its journal.
// The script format is described at the top of common/device/DeviceFake.cpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "support/Text.h"

namespace support {

// Bytes as the script and the journal write them (Hex of support/Text.h for raw memory).
std::string Hex(const std::vector<uint8_t>& bytes);
// 32-bit words, little-endian, as a run of hex digits (e.g. a register block).
std::string HexWords(std::initializer_list<uint32_t> words);

struct JournalEntry {
  std::string call;
  std::map<std::string, std::string> fields;
  std::string operator[](const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  }
};

class FakeDevice {
 public:
  // The script lives at `scriptPath`; an empty script is written at once and
  // an old journal removed.
  explicit FakeDevice(std::wstring scriptPath);

  // Adds a script line and saves the script.
  FakeDevice& Line(const std::string& line);
  // Replaces the whole script and saves it.
  void Set(const std::vector<std::string>& lines);

  // The environment a test build needs to find the script.
  std::map<std::wstring, std::wstring> Env() const { return {{L"KBD_FAKE_DEVICE", script_}}; }
  // Points this process's environment at the script (for a DLL loaded here).
  void UseInThisProcess() const;

  std::vector<JournalEntry> Journal() const;
  // Only the entries of one call.
  std::vector<JournalEntry> Calls(const std::string& call) const;
  void ClearJournal() const;

  const std::wstring& script() const { return script_; }
  std::wstring journal() const { return script_ + L".journal"; }

 private:
  void Save() const;
  std::wstring script_;
  std::vector<std::string> lines_;
};

}  // namespace support
