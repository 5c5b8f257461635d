/*
 * Converts build-host paths to the "Z:" drive form and does whole-file reads and writes. It also
 * deletes folder trees and builds paths of an exact length. TempDir makes a fresh numbered folder
 * under the temp folder, copies files into it through WindowsPath, and removes the tree on
 * destruction with DeleteTree. A read failure looks the same as an empty file.
 */
#include "support/Files.h"

#include <atomic>

namespace support {

std::wstring WindowsPath(const std::wstring& path) {
  // Only a path that starts with '/' is converted; anything else is taken as a Windows path
  // already.
  return !path.empty() && path[0] == L'/' ? HostPath(path) : path;
}

std::wstring HostPath(const std::wstring& unixPath) {
  std::wstring p = unixPath;
  for (auto& c : p) {
    if (c == L'/') c = L'\\';
  }
  // For example, "/work/x/y.exe" becomes "\work\x\y.exe" and then "Z:\work\x\y.exe".
  if (!p.empty() && p[0] == L'\\') p = L"Z:" + p;
  return p;
}

std::wstring ThisExeDir() { return FolderOf(ModulePath()); }

std::wstring PathOfLength(const std::wstring& base, size_t chars, bool makeFolders) {
  std::wstring path = base;
  // Folders of 101 characters (separator plus 100) are added while more than 118 remain, which
  // leaves room for a separator and a 16-character name. With a 10-character base and chars 300,
  // the path grows to 111, then 212; 88 remain, so the name is 87 characters (83 'n' plus ".exe")
  // and the total is 300.
  while (chars - path.size() > 1 + 100 + 1 + 16) {
    path += L"\\" + std::wstring(100, L'd');
    // The "\\?\" prefix lets CreateDirectoryW take folders past MAX_PATH.
    if (makeFolders) CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
  }
  size_t name = chars - path.size() - 1;
  return path + L"\\" + std::wstring(name - 4, L'n') + L".exe";
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileBytes(const std::wstring& path) {
  // The share flags let it read a file that another process still holds open for writing or
  // deleting.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(f);
  return out;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // With no bytes, WriteFile is skipped, and written stays 0, which matches the size, so the
  // result is true.
  BOOL ok = bytes.empty() || WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return ok && written == bytes.size();
}

bool WriteUtf16File(const std::wstring& path, const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return WriteFileBytes(path, bytes);
}

bool DeleteTree(const std::wstring& path) {
  DWORD attr = GetFileAttributesW(path.c_str());
  // A missing path counts as already deleted.
  if (attr == INVALID_FILE_ATTRIBUTES) return true;
  if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    // The read-only attribute is cleared first, because DeleteFileW refuses read-only files.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != 0;
  }
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      if (name != L"." && name != L"..") DeleteTree(path + L"\\" + name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  // Failures inside the tree are not returned directly; they show up here because a folder that is
  // not empty cannot be removed.
  return RemoveDirectoryW(path.c_str()) != 0;
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  std::wstring base = std::wstring(temp, n) + L"kbdtest";
  CreateDirectoryW(base.c_str(), nullptr);
  for (;;) {
    // Names are the process id plus a counter shared by all instances in this process. The loop
    // skips any name left over from an earlier process with the same id.
    path_ = base + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

TempDir::~TempDir() {
  // A program that is still ending may hold a file for a moment.
  for (int i = 0; i < 50 && !DeleteTree(path_); ++i) Sleep(20);
}

// The copy's result is not checked; the target path is returned either way, and an existing file
// is overwritten.
std::wstring TempDir::Copy(const std::wstring& source, const std::wstring& name) const {
  std::wstring target = name;
  if (target.empty()) target = source.substr(source.find_last_of(L"\\/") + 1);
  std::wstring dest = File(target);
  CopyFileW(WindowsPath(source).c_str(), dest.c_str(), FALSE);
  return dest;
}

}  // namespace support
