#include "ShortcutPath.h"

#include <cwchar>

namespace {

bool IsForbiddenChar(wchar_t c) {
  // Control characters, the separators other than the backslash, the drive and
  // stream mark, and the wildcard and redirection characters.
  return c < 0x20 || wcschr(L"/:*?\"<>|", c) != nullptr;
}

wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Device names are compared in ASCII letters only, whatever the case.
bool EqualsAsciiNoCase(const wchar_t* s, size_t n, const wchar_t* name) {
  size_t i = 0;
  for (; i < n && name[i]; ++i) {
    if (UpperAscii(s[i]) != name[i]) return false;
  }
  return i == n && name[i] == L'\0';
}

// A port number: 1 to 9, or the superscript digits 1, 2 and 3.
bool IsPortDigit(wchar_t c) { return (c >= L'1' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3'; }

// CON, PRN, AUX, NUL, the console's CONIN$ and CONOUT$, and COM and LPT with a
// port number name devices, with any extension. The system cuts a name at its
// first dot and drops the blanks before it, so "NUL .lnk" is the device too.
bool IsDeviceName(const wchar_t* element, size_t n) {
  size_t base = 0;
  while (base < n && element[base] != L'.') ++base;
  while (base > 0 && element[base - 1] == L' ') --base;
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices) {
    if (EqualsAsciiNoCase(element, base, device)) return true;
  }
  if (base == 4 && IsPortDigit(element[3])) {
    if (EqualsAsciiNoCase(element, 3, L"COM") || EqualsAsciiNoCase(element, 3, L"LPT")) return true;
  }
  return false;
}

bool IsPlainElement(const wchar_t* element, size_t n) {
  if (n == 0) return false;  // leading, trailing or doubled backslash
  // "." and ".." step out of place; the system drops a final dot or blank, so
  // an element ending in one would not keep the name it was given either.
  if (element[n - 1] == L'.' || element[n - 1] == L' ') return false;
  return !IsDeviceName(element, n);
}

}  // namespace

bool MakeShortcutPath(const wchar_t* relativePath, wchar_t (&fullPath)[kShortcutPathChars]) {
  const size_t folderLength = wcslen(kShortcutFolder);
  const size_t relativeLength = wcslen(relativePath);
  if (folderLength + 1 + relativeLength >= kShortcutPathChars) return false;

  for (size_t i = 0; i < relativeLength; ++i) {
    if (IsForbiddenChar(relativePath[i])) return false;
  }
  const wchar_t* element = relativePath;
  for (;;) {
    const wchar_t* end = wcschr(element, L'\\');
    size_t n = end ? static_cast<size_t>(end - element) : wcslen(element);
    if (!IsPlainElement(element, n)) return false;
    if (!end) break;
    element = end + 1;
  }

  wmemcpy(fullPath, kShortcutFolder, folderLength);
  fullPath[folderLength] = L'\\';
  wmemcpy(fullPath + folderLength + 1, relativePath, relativeLength + 1);
  return true;
}
