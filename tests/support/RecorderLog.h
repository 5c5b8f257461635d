// What the kbd_recorder stand-ins noted: one entry per start, from
// "recorder.log" in the folder they were copied into.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace support {

struct RecorderEntry {
  std::wstring path;         // the started file
  std::wstring commandLine;  // as the started program saw it
  std::wstring currentDir;
};

std::vector<RecorderEntry> ReadRecorderLog(const std::wstring& folder);

// The entries once there are at least `count` (starts through the shell do
// not wait for the program), or what there is after `timeoutMs`.
std::vector<RecorderEntry> WaitForRecorder(const std::wstring& folder, size_t count = 1, DWORD timeoutMs = 10000);

// The entries after a pause long enough for a start that was asked for to
// have been noted: for checking that nothing was started.
std::vector<RecorderEntry> RecorderAfterGrace(const std::wstring& folder, DWORD graceMs = 1500);

}  // namespace support
