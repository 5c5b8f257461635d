/*
 * Parses a registry script into a tree of root keys, keys and values, then writes that tree into
 * the registry or removes it. The Parser tokenizes the text and applies replacements, filling a
 * vector of RootKey. Run then hands each root to RegisterKeys or UnregisterKeys in script order.
 * The whole script is parsed before any registry call, so a script that breaks the grammar changes
 * nothing. RunResource loads a REGISTRY resource, decodes it to UTF-16 and passes it to Run.
 */
#include "com/Registrar.h"

#include <cwctype>
#include <memory>

#include "UniqueHandle.h"

namespace {

// A script that does not follow the grammar.
constexpr HRESULT kBadScript = DISP_E_EXCEPTION;

// Is never matches a quoted token, so a quoted '{' or 'NoRemove' is taken as a name, not as
// syntax.
struct Token {
  std::wstring text;
  bool quoted = false;
  bool Is(const wchar_t* word) const { return !quoted && _wcsicmp(text.c_str(), word) == 0; }
};

// data holds the exact bytes passed to RegSetValueExW; for strings this includes the terminating
// null.
struct RegValue {
  std::wstring name;  // empty: the key's default value
  DWORD type = REG_SZ;
  std::vector<BYTE> data;
};

enum class KeyMark { Normal, NoRemove, ForceRemove, Delete };

// defaultValue comes from "= type data" after the name; values come only from val lines inside the
// key's braces.
struct RegKey {
  std::wstring name;
  KeyMark mark = KeyMark::Normal;
  bool hasDefault = false;
  RegValue defaultValue;
  std::vector<RegValue> values;
  std::vector<std::unique_ptr<RegKey>> subKeys;
};

// hKey is one of the predefined root handles from RootFromName and is never closed.
struct RootKey {
  HKEY hKey;
  std::vector<std::unique_ptr<RegKey>> subKeys;
};

class Parser {
 public:
  Parser(const std::wstring& text, const std::vector<std::pair<std::wstring, std::wstring>>& replacements)
      : m_text(text), m_replacements(replacements) {}

  // Next returns false both at the end of input and on a tokenizer error, so m_bad tells the two
  // apart when the loop ends.
  HRESULT Parse(std::vector<RootKey>* roots) {
    Token t;
    while (Next(&t)) {
      RootKey root{};
      if (!RootFromName(t, &root.hKey)) return kBadScript;
      if (!Next(&t) || !t.Is(L"{")) return kBadScript;
      HRESULT hr = ParseKeys(&root.subKeys);
      if (FAILED(hr)) return hr;
      roots->push_back(std::move(root));
    }
    return m_bad ? kBadScript : S_OK;
  }

 private:
  static bool RootFromName(const Token& t, HKEY* hKey) {
    static const struct {
      const wchar_t* name;
      HKEY hKey;
    } kRoots[] = {
        {L"HKCR", HKEY_CLASSES_ROOT},  {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"HKCU", HKEY_CURRENT_USER},  {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKLM", HKEY_LOCAL_MACHINE}, {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKU", HKEY_USERS},          {L"HKEY_USERS", HKEY_USERS},
    };
    for (const auto& r : kRoots) {
      if (t.Is(r.name)) {
        *hKey = r.hKey;
        return true;
      }
    }
    return false;
  }

  // Keys, and values where a key holds them, up to the closing brace.
  HRESULT ParseKeys(std::vector<std::unique_ptr<RegKey>>* keys, std::vector<RegValue>* values = nullptr) {
    Token t;
    while (Next(&t)) {
      if (t.Is(L"}")) return S_OK;
      if (values != nullptr && t.Is(L"val")) {
        RegValue value;
        if (!Next(&t)) return kBadScript;
        value.name = t.text;
        if (!Next(&t) || !t.Is(L"=")) return kBadScript;
        HRESULT hr = ParseTypedValue(&value);
        if (FAILED(hr)) return hr;
        values->push_back(std::move(value));
        continue;
      }
      auto key = std::make_unique<RegKey>();
      if (t.Is(L"NoRemove")) {
        key->mark = KeyMark::NoRemove;
      } else if (t.Is(L"ForceRemove")) {
        key->mark = KeyMark::ForceRemove;
      } else if (t.Is(L"Delete")) {
        key->mark = KeyMark::Delete;
      }
      // A mark must be followed by the key's name; "NoRemove }" fails because the brace is not a
      // name.
      if (key->mark != KeyMark::Normal && !Next(&t)) return kBadScript;
      // An empty name can come from a quoted '' or from a replacement whose value is empty.
      if (t.Is(L"{") || t.Is(L"}") || t.Is(L"=") || t.text.empty()) return kBadScript;
      key->name = t.text;
      // Peek leaves the token in place unless it is = or {. For example, "A B }" yields two
      // sibling keys, A and B, and the brace ends the enclosing block.
      if (!Peek(&t)) return kBadScript;
      if (t.Is(L"=")) {
        Next(&t);
        HRESULT hr = ParseTypedValue(&key->defaultValue);
        if (FAILED(hr)) return hr;
        key->hasDefault = true;
        if (!Peek(&t)) return kBadScript;
      }
      if (t.Is(L"{")) {
        Next(&t);
        // Passing the key's values vector is what allows val lines inside its braces.
        HRESULT hr = ParseKeys(&key->subKeys, &key->values);
        if (FAILED(hr)) return hr;
      }
      keys->push_back(std::move(key));
    }
    return kBadScript;  // the closing brace is missing
  }

  // Reads exactly two tokens, a type letter and its data: s gives REG_SZ, e gives REG_EXPAND_SZ
  // and d gives REG_DWORD.
  HRESULT ParseTypedValue(RegValue* value) {
    Token type;
    Token data;
    if (!Next(&type) || !Next(&data)) return kBadScript;
    if (type.Is(L"s") || type.Is(L"e")) {
      value->type = type.Is(L"s") ? REG_SZ : REG_EXPAND_SZ;
      const BYTE* bytes = reinterpret_cast<const BYTE*>(data.text.c_str());
      // The size counts the null terminator: 'abc' gives 4 wide characters, which is 8 bytes.
      value->data.assign(bytes, bytes + (data.text.size() + 1) * sizeof(wchar_t));
      return S_OK;
    }
    if (type.Is(L"d")) {
      wchar_t* end = nullptr;
      // Base 0 accepts decimal, 0x-prefixed hexadecimal and 0-prefixed octal, so "0x10" and "16"
      // both store 16.
      unsigned long number = wcstoul(data.text.c_str(), &end, 0);
      // Trailing characters are refused, so "12x" fails while "12" passes.
      if (data.text.empty() || end == nullptr || *end != L'\0') return kBadScript;
      DWORD dw = static_cast<DWORD>(number);
      const BYTE* bytes = reinterpret_cast<const BYTE*>(&dw);
      value->type = REG_DWORD;
      value->data.assign(bytes, bytes + sizeof dw);
      return S_OK;
    }
    return kBadScript;
  }

  // Only the position is restored; an error found while peeking stays recorded in m_bad.
  bool Peek(Token* t) {
    size_t at = m_pos;
    bool ok = Next(t);
    m_pos = at;
    return ok;
  }

  // The next token: a quoted text ('' stands for a quote) or a run of
  // characters up to white space. Replacements apply within tokens.
  bool Next(Token* t) {
    while (m_pos < m_text.size() && iswspace(m_text[m_pos])) ++m_pos;
    // The end of input sets no error; callers that need another token treat the false as a bad
    // script.
    if (m_pos >= m_text.size()) return false;
    std::wstring raw;
    // A quote opens quoted text only at the start of a token; inside an unquoted run it is kept as
    // an ordinary character.
    t->quoted = m_text[m_pos] == L'\'';
    if (t->quoted) {
      ++m_pos;
      for (;;) {
        if (m_pos >= m_text.size()) {
          m_bad = true;
          return false;
        }
        wchar_t c = m_text[m_pos++];
        if (c == L'\'') {
          // A doubled quote stands for one quote: 'it''s' reads as it's.
          if (m_pos < m_text.size() && m_text[m_pos] == L'\'') {
            raw += L'\'';
            ++m_pos;
            continue;
          }
          break;
        }
        raw += c;
      }
    } else {
      while (m_pos < m_text.size() && !iswspace(m_text[m_pos])) raw += m_text[m_pos++];
    }
    // Replacement runs after quote handling, so a quoted '%MODULE%' is replaced as well; an
    // unknown name or a lone % marks the script bad.
    if (!Replace(raw, &t->text)) {
      m_bad = true;
      return false;
    }
    return true;
  }

  // "%%" yields a single %, so "50%%" becomes "50%". If several replacements share a name,
  // ignoring case, the first one added wins.
  bool Replace(const std::wstring& raw, std::wstring* out) const {
    out->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != L'%') {
        *out += raw[i];
        continue;
      }
      size_t end = raw.find(L'%', i + 1);
      if (end == std::wstring::npos) return false;
      std::wstring name = raw.substr(i + 1, end - i - 1);
      if (name.empty()) {
        *out += L'%';  // "%%"
      } else {
        bool found = false;
        for (const auto& r : m_replacements) {
          if (_wcsicmp(r.first.c_str(), name.c_str()) == 0) {
            *out += r.second;
            found = true;
            break;
          }
        }
        if (!found) return false;
      }
      i = end;
    }
    return true;
  }

  // Both members are references, so the Parser must not outlive the script or the replacement
  // list; Run uses it as a temporary within one expression.
  const std::wstring& m_text;
  const std::vector<std::pair<std::wstring, std::wstring>>& m_replacements;
  size_t m_pos = 0;
  bool m_bad = false;
};

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc); }

// An empty name writes the key's default value.
HRESULT SetValue(HKEY hKey, const RegValue& value) {
  return FromWin32(RegSetValueExW(hKey, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                                  value.data.data(), static_cast<DWORD>(value.data.size())));
}

// A key that is already gone after the tree deletion, or was never there, ends as
// ERROR_FILE_NOT_FOUND, which counts as success.
HRESULT DeleteTree(HKEY hParent, const std::wstring& name) {
  LONG rc = RegDeleteTreeW(hParent, name.c_str());
  if (rc == ERROR_SUCCESS) rc = RegDeleteKeyW(hParent, name.c_str());
  if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  return FromWin32(rc);
}

// Works depth-first in script order. ForceRemove deletes the key and then rebuilds it, Delete only
// deletes it, and the other marks create or open the key and keep whatever else it holds. The
// first failure stops the run and leaves earlier writes in place.
HRESULT RegisterKeys(HKEY hParent, const std::vector<std::unique_ptr<RegKey>>& keys) {
  for (const auto& key : keys) {
    if (key->mark == KeyMark::ForceRemove || key->mark == KeyMark::Delete) {
      HRESULT hr = DeleteTree(hParent, key->name);
      if (FAILED(hr)) return hr;
      if (key->mark == KeyMark::Delete) continue;
    }
    UniqueRegKey hKey;
    // RegCreateKeyExW also opens a key that already exists, so registering twice does not fail.
    HRESULT hr = FromWin32(RegCreateKeyExW(hParent, key->name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                           hKey.put(), nullptr));
    if (FAILED(hr)) return hr;
    if (key->hasDefault) hr = SetValue(hKey.get(), key->defaultValue);
    // Values are written after the default in script order, so a later val with the same name
    // overwrites an earlier one.
    for (size_t i = 0; SUCCEEDED(hr) && i < key->values.size(); ++i) hr = SetValue(hKey.get(), key->values[i]);
    if (SUCCEEDED(hr)) hr = RegisterKeys(hKey.get(), key->subKeys);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// What is gone already counts as removed.
HRESULT UnregisterKeys(HKEY hParent, const std::vector<std::unique_ptr<RegKey>>& keys) {
  // NoRemove keys are never deleted, but the values listed for them are, and their children are
  // visited.
  for (const auto& key : keys) {
    if (key->mark == KeyMark::ForceRemove || key->mark == KeyMark::Delete) {
      HRESULT hr = DeleteTree(hParent, key->name);
      if (FAILED(hr)) return hr;
      continue;
    }
    UniqueRegKey hKey;
    LONG rc = RegOpenKeyExW(hParent, key->name.c_str(), 0, KEY_READ | KEY_WRITE, hKey.put());
    // A key that is not there has nothing to undo below it.
    if (rc == ERROR_FILE_NOT_FOUND) continue;
    HRESULT hr = FromWin32(rc);
    if (FAILED(hr)) return hr;
    for (const RegValue& value : key->values) {
      rc = RegDeleteValueW(hKey.get(), value.name.c_str());
      // Goes on deleting the remaining values after a failure and keeps the first error; subkeys
      // are then skipped.
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && SUCCEEDED(hr)) hr = FromWin32(rc);
    }
    if (SUCCEEDED(hr)) hr = UnregisterKeys(hKey.get(), key->subKeys);
    DWORD cSubKeys = 0;
    if (SUCCEEDED(hr)) {
      // Only subkeys are counted, so a Normal key left with no subkeys is deleted even if it still
      // holds values.
      hr = FromWin32(RegQueryInfoKeyW(hKey.get(), nullptr, nullptr, nullptr, &cSubKeys, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr));
    }
    hKey.reset();  // closed before the key itself may be deleted
    if (FAILED(hr)) return hr;
    // A key that something else still uses keeps what that put below it.
    if (key->mark == KeyMark::Normal && cSubKeys == 0) {
      rc = RegDeleteKeyW(hParent, key->name.c_str());
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return FromWin32(rc);
    }
  }
  return S_OK;
}

}  // namespace

// The list is appended to and duplicates are kept; Replace uses the first match.
void CRegScript::AddReplacement(const std::wstring& name, const std::wstring& value) {
  m_replacements.emplace_back(name, value);
}

HRESULT CRegScript::RunResource(HINSTANCE hInstance, UINT nResourceId, bool bRegister) const {
  HRSRC hResource = FindResourceW(hInstance, MAKEINTRESOURCEW(nResourceId), L"REGISTRY");
  if (hResource == nullptr) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  HGLOBAL hData = LoadResource(hInstance, hResource);
  DWORD cb = SizeofResource(hInstance, hResource);
  const char* bytes = hData != nullptr ? static_cast<const char*>(LockResource(hData)) : nullptr;
  if (bytes == nullptr) return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);

  std::wstring script;
  try {
    // FF FE is the UTF-16 little-endian byte order mark. The rest is read as wide characters and
    // an odd final byte is dropped: cb = 9 gives 3 characters.
    if (cb >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
      script.assign(reinterpret_cast<const wchar_t*>(bytes + 2), (cb - 2) / sizeof(wchar_t));
    } else if (cb > 0) {
      // Without the mark the bytes are read in the ANSI code page: the first call measures and the
      // second converts. cb = 0 leaves an empty script, which parses to no roots and returns S_OK.
      int n = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(cb), nullptr, 0);
      if (n <= 0) return kBadScript;
      script.resize(static_cast<size_t>(n));
      MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(cb), script.data(), n);
    }
  } catch (const std::bad_alloc&) {
    // Only allocation of the decoded script can throw here.
    return E_OUTOFMEMORY;
  }
  return Run(script, bRegister);
}

// std::bad_alloc from parsing or from building the tree becomes E_OUTOFMEMORY; registry changes
// made before it stay.
HRESULT CRegScript::Run(const std::wstring& script, bool bRegister) const {
  try {
    std::vector<RootKey> roots;
    HRESULT hr = Parser(script, m_replacements).Parse(&roots);
    // Stops at the first root that fails; later roots are not touched.
    for (size_t i = 0; SUCCEEDED(hr) && i < roots.size(); ++i) {
      hr = bRegister ? RegisterKeys(roots[i].hKey, roots[i].subKeys) : UnregisterKeys(roots[i].hKey, roots[i].subKeys);
    }
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
