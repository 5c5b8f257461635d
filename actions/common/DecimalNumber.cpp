#include "DecimalNumber.h"

#include <cerrno>
#include <cstdlib>

namespace actions {

int32_t ReadDecimalNumber(const wchar_t* text) {
  if (!text) return 0;
  // The run-time's own conversion, so that its white space and its decimal
  // digits are the ones taken; it stops at its 64-bit limits, and errno is
  // nobody's business here.
  int saved = errno;
  long long value = _wcstoi64(text, nullptr, 10);
  errno = saved;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace actions
