/*
 * Gives tests a registry subtree that is deleted both when the sandbox is made and when it is
 * destroyed. All writes go through SetRaw, which creates missing keys on the way. KeyAccessList
 * replaces a key's DACL with one given in SDDL and puts the saved DACL back on destruction. The
 * free functions read keys and values without creating anything.
 */
#include "support/Registry.h"

#include <sddl.h>

namespace support {

RegistrySandbox::RegistrySandbox(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {
  // Anything already under the path is removed, so each sandbox starts empty.
  DeleteKeyTree(root_, path_);
}

RegistrySandbox::~RegistrySandbox() { DeleteKeyTree(root_, path_); }

bool RegistrySandbox::CreateKey(const std::wstring& sub) {
  HKEY k = nullptr;
  // Missing keys on the path are created, and an existing key counts as success.
  if (RegCreateKeyExW(root_, Path(sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(k);
  return true;
}

bool RegistrySandbox::SetRaw(const std::wstring& sub, const std::wstring& name, DWORD type, const void* data,
                             DWORD size) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(root_, Path(sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExW(k, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS;
}

bool RegistrySandbox::SetDword(const std::wstring& sub, const std::wstring& name, DWORD value) {
  return SetRaw(sub, name, REG_DWORD, &value, sizeof value);
}

bool RegistrySandbox::SetString(const std::wstring& sub, const std::wstring& name, const std::wstring& value,
                                DWORD type) {
  // The size includes the terminating NUL; for example, L"ab" is stored as 6 bytes.
  return SetRaw(sub, name, type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool RegistrySandbox::DeleteValue(const std::wstring& sub, const std::wstring& name) {
  HKEY k = nullptr;
  // Only KEY_SET_VALUE is requested, and a missing key fails instead of being created.
  if (RegOpenKeyExW(root_, Path(sub).c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return false;
  LONG rc = RegDeleteValueW(k, name.c_str());
  RegCloseKey(k);
  return rc == ERROR_SUCCESS;
}

KeyAccessList::KeyAccessList(HKEY root, const std::wstring& path, const wchar_t* sddl) {
  // READ_CONTROL reads the current DACL and WRITE_DAC replaces it; on failure key_ stays null and
  // the destructor does nothing.
  if (RegOpenKeyExW(root, path.c_str(), 0, READ_CONTROL | WRITE_DAC, &key_) != ERROR_SUCCESS) {
    key_ = nullptr;
    return;
  }
  DWORD size = 0;
  // This call only reports the size needed.
  RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
  saved_.resize(size);
  if (size == 0 || RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_.data(), &size) != ERROR_SUCCESS) {
    saved_.clear();
    return;
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  // If the SDDL does not convert, applied_ stays false and the key keeps its DACL.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) return;
  applied_ = RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
  LocalFree(sd);
}

KeyAccessList::~KeyAccessList() {
  if (key_ == nullptr) return;
  // The saved DACL is restored only if the new one was applied.
  if (applied_) RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_.data());
  RegCloseKey(key_);
}

bool RegistrySandbox::SetUnterminated(const std::wstring& sub, const std::wstring& name, const std::wstring& text,
                                      DWORD type) {
  // The registry counts a NUL that follows the given size into a text value;
  // another character does not count.
  std::wstring buffer = text + L'X';
  // The size leaves out both the 'X' and any NUL, so L"ab" gives 4 bytes. The 'X' stops the
  // registry from counting a terminator in, and reading the value back checks that exactly those 4
  // bytes were stored, with the given type.
  DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  DWORD stored = REG_NONE;
  std::vector<BYTE> data;
  return SetRaw(sub, name, type, buffer.c_str(), size) && ReadValue(root_, Path(sub), name, &stored, &data) &&
         stored == type && data.size() == size;
}

bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

bool DeleteKeyTree(HKEY root, const std::wstring& path) {
  // A missing key counts as success, whether it was absent from the start or already removed by
  // the tree deletion.
  LONG rc = RegDeleteTreeW(root, path.c_str());
  if (rc == ERROR_SUCCESS) rc = RegDeleteKeyW(root, path.c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool ReadValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD* type, std::vector<BYTE>* data) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  // The first query only reports the size. The second fills the buffer, and the resize keeps the
  // size that query returns.
  LONG rc = RegQueryValueExW(k, name.c_str(), nullptr, type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data->assign(size, 0);
    rc = RegQueryValueExW(k, name.c_str(), nullptr, type, data->data(), &size);
    data->resize(size);
  }
  RegCloseKey(k);
  return rc == ERROR_SUCCESS;
}

bool ReadDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD* value) {
  DWORD type = 0;
  std::vector<BYTE> data;
  // A value of another type, or not exactly 4 bytes long, fails instead of being converted.
  if (!ReadValue(root, path, name, &type, &data) || type != REG_DWORD || data.size() != 4) return false;
  memcpy(value, data.data(), 4);
  return true;
}

bool ReadString(HKEY root, const std::wstring& path, const std::wstring& name, std::wstring* value) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadValue(root, path, name, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // An odd last byte is dropped and trailing NULs are removed, so a value stored with or without
  // its terminator reads the same.
  std::wstring s(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  while (!s.empty() && s.back() == L'\0') s.pop_back();
  *value = s;
  return true;
}

std::vector<std::wstring> SubKeys(HKEY root, const std::wstring& path) {
  std::vector<std::wstring> out;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
  // Key names are at most 255 characters, so 256 holds any name with its NUL.
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD n = 256;
    // Enumeration stops at the first error, normally ERROR_NO_MORE_ITEMS.
    if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, n);
  }
  RegCloseKey(k);
  return out;
}

std::vector<std::wstring> ValueNames(HKEY root, const std::wstring& path) {
  std::vector<std::wstring> out;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
  // 16384 characters hold the longest value name the registry allows, with its NUL.
  wchar_t name[16384];
  for (DWORD i = 0;; ++i) {
    DWORD n = 16384;
    if (RegEnumValueW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, n);
  }
  RegCloseKey(k);
  return out;
}

}  // namespace support
