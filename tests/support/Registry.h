// Registry fixtures: keys that a test writes and that are gone again after it.
// Tests that touch a shared key hold the matching ctest resource lock.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace support {

// Removes `path` under `root` with everything below it when made and when gone.
class RegistrySandbox {
 public:
  RegistrySandbox(HKEY root, std::wstring path);
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  // `sub` is relative to the sandbox's key ("" for the key itself); missing keys are created.
  bool CreateKey(const std::wstring& sub = L"");
  bool SetDword(const std::wstring& sub, const std::wstring& name, DWORD value);
  bool SetString(const std::wstring& sub, const std::wstring& name, const std::wstring& value,
                 DWORD type = REG_SZ);
  // Any type and any bytes, for values of the wrong type or size.
  bool SetRaw(const std::wstring& sub, const std::wstring& name, DWORD type, const void* data, DWORD size);
  bool DeleteValue(const std::wstring& sub, const std::wstring& name);
  // A text stored without its terminator (of type REG_SZ unless told
  // otherwise); false unless exactly its characters were stored.
  bool SetUnterminated(const std::wstring& sub, const std::wstring& name, const std::wstring& text,
                       DWORD type = REG_SZ);

  HKEY root() const { return root_; }
  std::wstring Path(const std::wstring& sub) const { return sub.empty() ? path_ : path_ + L"\\" + sub; }

 private:
  HKEY root_;
  std::wstring path_;
};

// Gives an existing key the access list of `sddl` (a DACL in SDDL, "D:P(A;;KR;;;WD)"
// for read only, "D:P" for no access) while it lives, and its own list back when it
// goes, so that a test can stage a key that this user may not open, read or write.
// Wine refuses what such a list denies, except deleting the key and making keys
// below it, which it always allows.
class KeyAccessList {
 public:
  KeyAccessList(HKEY root, const std::wstring& path, const wchar_t* sddl);
  ~KeyAccessList();
  KeyAccessList(const KeyAccessList&) = delete;
  KeyAccessList& operator=(const KeyAccessList&) = delete;

  // Whether the key exists and its list was changed.
  bool applied() const { return applied_; }

 private:
  HKEY key_ = nullptr;  // held with the rights to put the list back
  std::vector<BYTE> saved_;
  bool applied_ = false;
};

// Opens for reading: a key that denies it counts as missing.
bool KeyExists(HKEY root, const std::wstring& path);
bool DeleteKeyTree(HKEY root, const std::wstring& path);
// Reads a value whole; false when it is missing.
bool ReadValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD* type,
               std::vector<BYTE>* data);
bool ReadDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD* value);
bool ReadString(HKEY root, const std::wstring& path, const std::wstring& name, std::wstring* value);
// Names of the sub-keys, or of the values, of a key.
std::vector<std::wstring> SubKeys(HKEY root, const std::wstring& path);
std::vector<std::wstring> ValueNames(HKEY root, const std::wstring& path);

}  // namespace support
