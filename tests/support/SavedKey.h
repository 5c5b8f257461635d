// A registry key tree that a test changes and that is put back as it was
// (values and sub-keys, or its absence) when the object goes; for keys that
// may hold the system's own entries, where a sandbox that deletes would lose them.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace support {

class SavedKey {
 public:
  SavedKey(HKEY root, std::wstring path);
  ~SavedKey();
  SavedKey(const SavedKey&) = delete;
  SavedKey& operator=(const SavedKey&) = delete;

  struct Tree;

 private:
  HKEY root_;
  std::wstring path_;
  std::unique_ptr<Tree> saved_;  // null when the key did not exist
};

}  // namespace support
