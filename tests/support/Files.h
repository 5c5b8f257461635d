// Files and folders for tests: host paths, scratch folders, whole-file reads and writes.
#pragma once

#include <windows.h>

#include <string>

#include "support/Text.h"

namespace support {

// "/work/x/y.exe" (a path of the build host) as Wine sees it: "Z:\work\x\y.exe".
std::wstring HostPath(const std::wstring& unixPath);

// A host path (a KBD_BIN_ macro) as Wine sees it; a Windows path unchanged.
std::wstring WindowsPath(const std::wstring& path);

// Folder of the running test program, with a trailing backslash.
std::wstring ThisExeDir();


bool FileExists(const std::wstring& path);
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// UTF-16LE with its byte-order mark.
bool WriteUtf16File(const std::wstring& path, const std::wstring& text);
bool DeleteTree(const std::wstring& path);
// A path of exactly `chars` characters below `base`: folders of 100 characters,
// then a file name of at least 16 that ends in ".exe" (so that a recorder's log
// beside it has a shorter path). With `makeFolders` the folders are made.
std::wstring PathOfLength(const std::wstring& base, size_t chars, bool makeFolders);

// A fresh folder under %TEMP%, removed with all it holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing backslash.
  const std::wstring& path() const { return path_; }
  // A path inside the folder.
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  // Copies `source` into the folder (under `name`, or its own name) and returns the copy's path.
  std::wstring Copy(const std::wstring& source, const std::wstring& name = L"") const;

 private:
  std::wstring path_;
};

}  // namespace support
