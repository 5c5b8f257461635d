#include "support/SavedKey.h"

#include <vector>

#include "support/Registry.h"

namespace support {

struct SavedKey::Tree {
  struct Value {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::wstring name;
  std::vector<Value> values;
  std::vector<Tree> children;
};

namespace {

bool Save(HKEY key, SavedKey::Tree* tree);

}  // namespace

SavedKey::SavedKey(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root_, path_.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  saved_ = std::make_unique<Tree>();
  Save(k, saved_.get());
  RegCloseKey(k);
}

namespace {

bool Save(HKEY key, SavedKey::Tree* tree) {
  DWORD subKeys = 0, maxKey = 0, values = 0, maxName = 0, maxData = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxKey, nullptr, &values, &maxName, &maxData,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  for (DWORD i = 0; i < values; ++i) {
    std::vector<wchar_t> name(maxName + 2);
    DWORD nameLen = static_cast<DWORD>(name.size());
    SavedKey::Tree::Value v;
    v.data.resize(maxData + 2);
    DWORD dataLen = static_cast<DWORD>(v.data.size());
    if (RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &v.type, v.data.data(), &dataLen) != ERROR_SUCCESS)
      continue;
    v.name.assign(name.data(), nameLen);
    v.data.resize(dataLen);
    tree->values.push_back(std::move(v));
  }
  for (DWORD i = 0; i < subKeys; ++i) {
    std::vector<wchar_t> name(maxKey + 2);
    DWORD nameLen = static_cast<DWORD>(name.size());
    if (RegEnumKeyExW(key, i, name.data(), &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
    SavedKey::Tree child;
    child.name.assign(name.data(), nameLen);
    HKEY k = nullptr;
    if (RegOpenKeyExW(key, child.name.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
      Save(k, &child);
      RegCloseKey(k);
    }
    tree->children.push_back(std::move(child));
  }
  return true;
}

void Restore(HKEY parent, const std::wstring& path, const SavedKey::Tree& tree) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return;
  for (const auto& v : tree.values) {
    RegSetValueExW(k, v.name.empty() ? nullptr : v.name.c_str(), 0, v.type, v.data.data(),
                   static_cast<DWORD>(v.data.size()));
  }
  for (const auto& c : tree.children) Restore(k, c.name, c);
  RegCloseKey(k);
}

}  // namespace

SavedKey::~SavedKey() {
  DeleteKeyTree(root_, path_);
  if (saved_) Restore(root_, path_, *saved_);
}

}  // namespace support
