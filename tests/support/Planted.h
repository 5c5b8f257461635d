// Libraries that a program must take from the system folder alone: stand-ins
// planted beside it and in its working folder (what a process loaded comes
// from ProcessOptions::traceLibraries).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace support {

// Copies the stand-in (a host path, a KBD_BIN_ macro) into every folder under
// every name; Loaded() tells which of them a process has loaded since.
class PlantedLibraries {
 public:
  PlantedLibraries(const std::wstring& standIn, const std::vector<std::wstring>& folders,
                   const std::vector<std::wstring>& names);
  bool planted() const { return planted_; }
  // The paths of the stand-ins that were loaded, as they noted them.
  std::vector<std::string> Loaded() const;

 private:
  std::vector<std::wstring> folders_;
  bool planted_ = true;
};

// The path of `name` in the system folder, in lower case.
std::string SystemLibraryPath(const std::wstring& name);

}  // namespace support
