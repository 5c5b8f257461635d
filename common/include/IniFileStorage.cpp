// The INI-file store: keys are sections, values are INI keys, every step one
// profile call.
#include <windows.h>
#include <shlwapi.h>

#include <cwchar>
#include <stdexcept>

#include "Storage"
#include "StorageInternal.h"
#include "UniqueHandle.h"

namespace storage {

namespace {

// Buffers start at this many characters and double until the answer fits.
constexpr DWORD kFirstBufferSize = 256;
// ReadProfileString throws at this size instead of doubling again.
constexpr DWORD kLargestValueBuffer = 1u << 30;

// Written into a new section and deleted again where the profile functions
// keep no section that has never held a key.
constexpr wchar_t kPlaceholderKey[] = L"~IniFileStorage.Create~";

// Folds only A to Z, so section names match ASCII case-insensitively while other letters must
// match exactly.
wchar_t AsciiLower(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool AsciiEqual(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Begins with `prefix`, ASCII case ignored.
bool AsciiStartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && AsciiEqual(text.data(), prefix.data(), prefix.size());
}

// White space that the profile functions trim around names and lines.
bool IsProfileSpace(wchar_t c) {
  // Tab through carriage return, 0x1A and the space.
  return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == L' ';
}

bool HasLineBreak(const std::wstring& text) {
  return text.find_first_of(L"\r\n") != std::wstring::npos;
}

bool HasEdgeSpace(const std::wstring& text) {
  return !text.empty() && (IsProfileSpace(text.front()) || IsProfileSpace(text.back()));
}

// A key path that can be written as a section header and found again.
bool IsWritableKeyPath(const std::wstring& keyPath) {
  // A ']' would end the header early, a line break would split it, and space at an edge would be
  // trimmed, so the name read back would differ.
  return !keyPath.empty() && !HasLineBreak(keyPath) && keyPath.find(L']') == std::wstring::npos &&
         !HasEdgeSpace(keyPath);
}

// A value name that can be written as an INI key and read back under it.
bool IsWritableValueName(const wchar_t* name) {
  if (name == nullptr || name[0] == L'\0') return false;
  const std::wstring n = name;
  // '=' would split the key from its value, and a leading '[' or ';' would read as a section
  // header or a comment.
  return !HasLineBreak(n) && n.find(L'=') == std::wstring::npos && n[0] != L'[' && n[0] != L';' &&
         !HasEdgeSpace(n);
}

// A file that does not exist yet is made UTF-16LE (just its byte-order mark)
// before the profile functions write to it: they keep a file's encoding and
// would otherwise create it in the ANSI code page.
bool PrepareFileForWrite(const std::wstring& file) {
  UniqueFileHandle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    DWORD error = GetLastError();
    // An existing file is left as it is, whatever its encoding; any other open failure stops the
    // write.
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
  }
  static const unsigned char kBom[] = {0xFF, 0xFE};
  DWORD written = 0;
  BOOL ok = WriteFile(h.get(), kBom, sizeof kBom, &written, nullptr) && written == sizeof kBom;
  h.reset();  // a file still open could not be deleted
  if (!ok) DeleteFileW(file.c_str());
  return ok;
}

// Reads a double-NUL-terminated name list, growing the buffer until it fits,
// and appends its names.
template <typename ReadList>
void ReadNameList(ReadList read, std::vector<std::wstring>& names) {
  std::vector<wchar_t> buffer;
  DWORD size = kFirstBufferSize;
  for (;;) {
    buffer.assign(size, L'\0');
    DWORD got = read(buffer.data(), size);
    // The profile functions answer size - 2 when the list did not fit; at 256, an answer of 254
    // grows the buffer to 512, while 253 ends the loop.
    if (got < size - 2) break;
    size *= 2;
  }
  // Names follow one another, each NUL-terminated, until an empty name; the zero-filled buffer
  // supplies that end.
  for (const wchar_t* p = buffer.data(); *p != L'\0'; p += wcslen(p) + 1) names.emplace_back(p);
}

bool WriteValueText(const std::wstring& file, const std::wstring& section, const wchar_t* name,
                    const std::wstring& text) {
  if (file.empty() || section.empty() || !IsWritableValueName(name)) return false;
  // Runs before each write, so a file removed since the key was opened is made again as UTF-16LE.
  if (!PrepareFileForWrite(file)) return false;
  return WritePrivateProfileStringW(section.c_str(), name, text.c_str(), file.c_str()) != 0;
}

}  // namespace

std::wstring ResolveIniPath(const wchar_t* name) {
  const size_t n = wcslen(name);
  // A drive-letter path such as C:\x.ini, or one starting with two backslashes, is used as given;
  // any other name is taken relative to the program's folder, so x.ini beside C:\App\kbd.exe
  // becomes C:\App\x.ini.
  if ((n > 1 && name[1] == L':') || (n > 2 && name[0] == L'\\' && name[1] == L'\\')) return name;
  wchar_t path[MAX_PATH];
  DWORD got = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A module path of MAX_PATH characters or more may be truncated, so it yields an empty result,
  // which Open and Create treat as failure.
  if (got == 0 || got >= MAX_PATH) return {};
  PathRemoveFileSpecW(path);
  if (!PathAppendW(path, name)) return {};
  return path;
}

// JoinKeyPath("A", "B") is A\B; an empty part yields the other unchanged, so a null or empty
// subkey name means the section itself.
std::wstring JoinKeyPath(const std::wstring& section, const std::wstring& name) {
  if (section.empty()) return name;
  if (name.empty()) return section;
  return section + L"\\" + name;
}

bool EnumSectionNames(const std::wstring& file, std::vector<std::wstring>& names) {
  ReadNameList([&](wchar_t* buffer, DWORD size) { return GetPrivateProfileSectionNamesW(buffer, size, file.c_str()); },
               names);
  return true;
}

bool FindMatchingSections(const std::wstring& file, const std::wstring& keyPath, std::vector<std::wstring>& names) {
  std::vector<std::wstring> all;
  EnumSectionNames(file, all);
  const std::wstring below = keyPath + L"\\";
  for (auto& name : all) {
    // For Keys this matches keys and Keys\A\B but not KeysX: the key itself by equal length, its
    // descendants by the backslash prefix.
    if ((name.size() == keyPath.size() && AsciiStartsWith(name, keyPath)) || AsciiStartsWith(name, below))
      names.push_back(std::move(name));
  }
  return true;
}

bool SectionExists(const std::wstring& file, const std::wstring& keyPath) {
  std::vector<std::wstring> names;
  FindMatchingSections(file, keyPath, names);
  // A key exists if any section at or below it does, so a path that holds only deeper sections
  // still opens.
  return !names.empty();
}

std::wstring ReadProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText,
                               const wchar_t* file) {
  std::vector<wchar_t> buffer;
  DWORD size = kFirstBufferSize;
  for (;;) {
    buffer.assign(size, L'\0');
    DWORD got = GetPrivateProfileStringW(section, key, defaultText, buffer.data(), size, file);
    // A truncated value comes back as size - 1, so any answer of size - 2 or more counts as not
    // fitting and the buffer doubles.
    if (got < size - 2) break;
    if (size >= kLargestValueBuffer) throw std::invalid_argument("profile value too long");
    size *= 2;
  }
  return std::wstring(buffer.data());
}

IniFileStorage::~IniFileStorage() = default;

bool IniFileStorage::Open(const wchar_t* file, const wchar_t* sectionName) {
  if (file == nullptr) return false;
  std::wstring path = ResolveIniPath(file);
  std::wstring key = sectionName != nullptr ? sectionName : L"";
  // Open makes nothing: the section, or one below it, must already be in the file, and on failure
  // the object keeps its previous state.
  if (path.empty() || key.empty() || !SectionExists(path, key)) return false;
  filePath = std::move(path);
  section = std::move(key);
  return IsOpen();
}

bool IniFileStorage::Create(const wchar_t* file, const wchar_t* sectionName) {
  if (file == nullptr) return false;
  std::wstring path = ResolveIniPath(file);
  std::wstring key = sectionName != nullptr ? sectionName : L"";
  if (path.empty() || !IsWritableKeyPath(key)) return false;
  if (!SectionExists(path, key)) {
    if (!PrepareFileForWrite(path)) return false;
    if (!WritePrivateProfileSectionW(key.c_str(), L"", path.c_str())) return false;
    if (!SectionExists(path, key)) {
      // The empty section write made nothing: make the section through a key.
      if (!WritePrivateProfileStringW(key.c_str(), kPlaceholderKey, L"", path.c_str())) return false;
      // The removal's result is ignored; the check below decides whether the section remained.
      WritePrivateProfileStringW(key.c_str(), kPlaceholderKey, nullptr, path.c_str());
      if (!SectionExists(path, key)) return false;
    }
  }
  filePath = std::move(path);
  section = std::move(key);
  return IsOpen();
}

bool IniFileStorage::IsOpen() {
  return !filePath.empty() && !section.empty();
}

StorageInterface* IniFileStorage::OpenSubKey(const wchar_t* name) {
  if (!IsOpen()) return nullptr;
  // The caller owns the returned object and must delete it; a null name opens this same section
  // again as a new object.
  auto* key = new IniFileStorage;
  if (key->Open(filePath.c_str(), JoinKeyPath(section, name != nullptr ? name : L"").c_str())) return key;
  delete key;
  return nullptr;
}

StorageInterface* IniFileStorage::CreateSubKey(const wchar_t* name) {
  if (!IsOpen()) return nullptr;
  auto* key = new IniFileStorage;
  if (key->Create(filePath.c_str(), JoinKeyPath(section, name != nullptr ? name : L"").c_str())) return key;
  delete key;
  return nullptr;
}

void IniFileStorage::Close() {
  filePath.clear();
  section.clear();
}

bool IniFileStorage::SetDWordValue(const wchar_t* name, uint32_t value) {
  // WriteValueText rejects a closed store, because filePath and section are empty then.
  return WriteValueText(filePath, section, name, FormatNumber(value));
}

bool IniFileStorage::GetDWordValue(const wchar_t* name, uint32_t& value) {
  std::wstring text;
  // Read through the string path, so the stored text is unescaped before ParseNumber sees it.
  if (!GetStringValue(name, text)) return false;
  auto number = ParseNumber(text);
  if (!number) return false;
  value = *number;
  return true;
}

bool IniFileStorage::SetStringValue(const wchar_t* name, const std::wstring& text) {
  // A NUL would end the written line early and lose the closing quotation mark.
  if (text.find(L'\0') != std::wstring::npos) return false;
  return WriteValueText(filePath, section, name, L"\"" + EscapeValue(text) + L"\"");
}

bool IniFileStorage::GetStringValue(const wchar_t* name, std::wstring& text) {
  std::wstring raw;
  if (!ReadRawValue(name, raw)) return false;
  text = UnescapeValue(raw);
  return true;
}

bool IniFileStorage::SetBinaryValue(const wchar_t* name, const std::vector<uint8_t>& bytes) {
  // An empty byte list is refused rather than written as an empty value.
  if (bytes.empty()) return false;
  return WriteValueText(filePath, section, name, FormatBytes(bytes));
}

bool IniFileStorage::GetBinaryValue(const wchar_t* name, std::vector<uint8_t>& bytes) {
  std::wstring raw;
  if (!ReadRawValue(name, raw)) return false;
  return ParseBytes(raw, bytes);
}

bool IniFileStorage::EnumSubKeys(std::vector<std::wstring>& names) {
  if (!IsOpen()) return false;
  std::vector<std::wstring> all;
  EnumSectionNames(filePath, all);
  const std::wstring prefix = section + L"\\";
  for (const auto& name : all) {
    // Only direct children are listed: with prefix A\, section A\B gives B and A\B\C is skipped,
    // so a child present only through deeper sections is not listed.
    if (!AsciiStartsWith(name, prefix)) continue;
    std::wstring rest = name.substr(prefix.size());
    if (rest.find(L'\\') == std::wstring::npos) names.push_back(std::move(rest));
  }
  return true;
}

bool IniFileStorage::EnumValues(std::vector<std::wstring>& names) {
  if (!IsOpen()) return false;
  ReadNameList(
      [&](wchar_t* buffer, DWORD size) {
        // A null key asks for the names of all keys in the section.
        return GetPrivateProfileStringW(section.c_str(), nullptr, L"", buffer, size, filePath.c_str());
      },
      names);
  return true;
}

bool IniFileStorage::DeleteSubKey(const wchar_t* name) {
  if (!IsOpen()) return false;
  std::vector<std::wstring> doomed;
  // Deletes the named key and every section below it; a null name selects this store's own section
  // and its descendants.
  FindMatchingSections(filePath, JoinKeyPath(section, name != nullptr ? name : L""), doomed);
  for (const auto& s : doomed) {
    // Stops at the first failed deletion, leaving those before it deleted.
    if (!WritePrivateProfileStringW(s.c_str(), nullptr, nullptr, filePath.c_str())) return false;
  }
  return true;
}

bool IniFileStorage::DeleteValue(const wchar_t* name) {
  // A null key would remove the whole section.
  if (!IsOpen() || name == nullptr) return false;
  return WritePrivateProfileStringW(section.c_str(), name, nullptr, filePath.c_str()) != 0;
}

bool IniFileStorage::ReadRawValue(const wchar_t* name, std::wstring& raw) {
  if (!IsOpen() || name == nullptr) return false;
  const std::wstring quoted = L"\"" + std::wstring(name) + L"\"";
  struct Attempt {
    const wchar_t* key;
    const wchar_t* sentinel;
  };
  // The plain name is tried before the quoted one; two sentinels per name tell a missing key from
  // a value equal to a sentinel: a stored DEFAULT_VALUE1 matches the first sentinel but not the
  // second, so it is still found.
  const Attempt attempts[] = {
      {name, L"DEFAULT_VALUE1"},
      {name, L"DEFAULT_VALUE2"},
      {quoted.c_str(), L"DEFAULT_VALUE1"},
      {quoted.c_str(), L"DEFAULT_VALUE2"},
  };
  for (const auto& a : attempts) {
    // May throw std::invalid_argument for a value too long to read.
    std::wstring text = ReadProfileString(section.c_str(), a.key, a.sentinel, filePath.c_str());
    if (text != a.sentinel) {
      raw = std::move(text);
      return true;
    }
  }
  return false;
}

}  // namespace storage
