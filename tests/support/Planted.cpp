#include "support/Planted.h"

#include "support/Files.h"
#include "support/LogLines.h"

namespace support {

PlantedLibraries::PlantedLibraries(const std::wstring& standIn, const std::vector<std::wstring>& folders,
                                   const std::vector<std::wstring>& names)
    : folders_(folders) {
  std::wstring source = WindowsPath(standIn);
  for (const auto& folder : folders) {
    for (const auto& name : names) {
      // The copy runs before the &&, so one failure does not skip the later copies, and planted_
      // stays true only if every copy succeeded.
      planted_ = CopyFileW(source.c_str(), (folder + L"\\" + name).c_str(), FALSE) && planted_;
    }
  }
}

std::vector<std::string> PlantedLibraries::Loaded() const {
  std::vector<std::string> out;
  for (const auto& folder : folders_) {
    for (const auto& line : ReadLogLines(folder + L"\\planted.log")) out.push_back(line);
  }
  return out;
}

std::string SystemLibraryPath(const std::wstring& name) {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  // If GetSystemDirectoryW fails (0) or needs a larger buffer, the folder part is left empty.
  return Lower(Utf8(std::wstring(folder, n < MAX_PATH ? n : 0) + L"\\" + name));
}

}  // namespace support
