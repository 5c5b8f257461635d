// Numbers taken from a command line.
#pragma once

#include <cstdint>

namespace actions {

// Reads a decimal number with the run-time's text-to-integer conversion:
// leading white space (as the run-time knows it) is passed over, an optional
// sign is taken, and the decimal digits up to the first other character are
// read; no digits give 0. A number beyond the 32-bit range gives the nearest
// limit (INT32_MAX or INT32_MIN), never a wrapped value.
int32_t ReadDecimalNumber(const wchar_t* text);

}  // namespace actions
