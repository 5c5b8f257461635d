// The text forms of string, number and byte values.
#include <cwchar>

#include "StorageInternal.h"

namespace storage {

namespace {

// One escape pairs a character with the letter that follows the backslash in its stored form.
struct Escape {
  wchar_t character;
  wchar_t letter;  // stored as a backslash and this
};

// Looked up in this order.
constexpr Escape kEscapes[] = {
    {L'\n', L'n'}, {L'\t', L't'}, {L'\v', L'v'}, {L'\b', L'b'},
    {L'\r', L'r'}, {L'\f', L'f'}, {L'\a', L'a'}, {L'\\', L'\\'},
};

// compare clips the length to the text, so a text shorter than the prefix simply does not match.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

}  // namespace

// Each character found in kEscapes becomes a backslash and its letter; for example, a tab between
// a and b gives the four characters a, backslash, t, b. All other characters are copied as they
// are.
std::wstring EscapeValue(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    const Escape* found = nullptr;
    for (const auto& e : kEscapes) {
      if (e.character == c) {
        found = &e;
        break;
      }
    }
    if (found != nullptr) {
      out.push_back(L'\\');
      out.push_back(found->letter);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Only a backslash followed by a letter from the table is turned back, so a backslash then n gives
// a newline, while a backslash then q stays as both characters.
std::wstring UnescapeValue(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    // A final character is copied alone, so the lookahead at pos + 1 never reads past the end.
    if (pos + 1 == n) {
      out.push_back(text[pos]);
      break;
    }
    const Escape* found = nullptr;
    if (text[pos] == L'\\') {
      for (const auto& e : kEscapes) {
        if (e.letter == text[pos + 1]) {
          found = &e;
          break;
        }
      }
    }
    if (found != nullptr) {
      out.push_back(found->character);
      pos += 2;
    } else {
      out.push_back(text[pos]);
      pos += 1;
    }
  }
  return out;
}

// The number is written signed, so 0xFFFFFFFF is stored as "-1".
std::wstring FormatNumber(uint32_t value) {
  return std::to_wstring(static_cast<int32_t>(value));
}

// Texts with "dword:" or "0x" are read as hexadecimal; anything else is read as signed decimal and
// cast back, so "-1" gives 0xFFFFFFFF. When nothing can be scanned, there is no value.
std::optional<uint32_t> ParseNumber(const std::wstring& text) {
  if (StartsWith(text, L"dword:") || StartsWith(text, L"0x")) {
    unsigned int value = 0;
    const wchar_t* format = StartsWith(text, L"dword:") ? L"dword:%X" : L"0x%X";
    if (swscanf(text.c_str(), format, &value) != 1) return std::nullopt;
    return static_cast<uint32_t>(value);
  }
  int value = 0;
  if (swscanf(text.c_str(), L"%d", &value) != 1) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Each byte becomes two upper-case digits after "hex:", with commas between them; {0x0A, 0xFF}
// gives "hex:0A,FF", and an empty vector gives "hex:".
std::wstring FormatBytes(const std::vector<uint8_t>& bytes) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring out = L"hex:";
  out.reserve(4 + bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(L',');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

// Reading starts after the first "hex:" found anywhere in raw. It returns true even when no pair
// follows, and the bytes are appended, never cleared.
bool ParseBytes(const std::wstring& raw, std::vector<uint8_t>& bytes) {
  size_t pos = raw.find(L"hex:");
  if (pos == std::wstring::npos) return false;
  pos += 4;
  const size_t n = raw.size();
  // Every item takes three characters: two digits and a comma.
  while (pos < n && n - pos >= 2) {
    // The last pair is one with exactly two characters left; tracing "hex:0A,FF", 0A is kept
    // because a comma follows it, then FF is kept as the last pair. A single character left over
    // ends the loop unread.
    const bool last = n - pos == 2;
    if (last || raw[pos + 2] == L',') {
      // The pair alone, scanned into a full-width field of which the low
      // eight bits are kept.
      const wchar_t pair[3] = {raw[pos], raw[pos + 1], L'\0'};
      unsigned int value = 0;
      swscanf(pair, L"%02X", &value);
      bytes.push_back(static_cast<uint8_t>(value));
    }
    if (last) break;
    pos += 3;
  }
  return true;
}

}  // namespace storage
