// Numbers taken from a command line.
#pragma once

#include <cstdint>

namespace actions {

// Reads a decimal number as the run-time's text-to-integer conversion does:
// leading white space is passed over, an optional sign is taken, and the
// digits up to the first other character are read; no digits give 0. A number
// beyond the 32-bit range gives the nearest limit (INT32_MAX or INT32_MIN),
// never a wrapped value.
int32_t ReadDecimalNumber(const wchar_t* text);

}  // namespace actions
