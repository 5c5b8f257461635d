#include "BoundedFormat.h"

#include <cstdarg>
#include <cstdio>

bool FormatBounded(wchar_t* buffer, size_t units, const wchar_t* format, ...) {
  if (!buffer || units == 0) return false;
  va_list args;
  va_start(args, format);
  // The C run-time's own form: %s stays wide, and -1 tells of a result that did not fit.
  int n = _vsnwprintf(buffer, units - 1, format, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) > units - 1) {
    buffer[0] = L'\0';
    return false;
  }
  buffer[n] = L'\0';
  return true;
}
