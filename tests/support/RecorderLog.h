// What the kbd_recorder stand-ins noted: one entry per start, from
// "recorder.log" in the folder they were copied into. A run of support's
// process runner ends only after every process it started, so the log is
// whole when the run is over: read it then.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace support {

struct RecorderEntry {
  std::wstring path;         // the started file
  std::wstring commandLine;  // as the started program saw it
  std::wstring currentDir;
  // The show state it was started with (SW_SHOW, SW_SHOWNORMAL, ...); -1 when none was given.
  int showWindow = -1;
};

std::vector<RecorderEntry> ReadRecorderLog(const std::wstring& folder);

}  // namespace support
