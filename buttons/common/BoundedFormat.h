// Formatting into the fixed path buffers of the button programs.
#pragma once

#include <cstddef>

// Formats into `buffer` of `units` UTF-16 units (%s is a wide string). Fails,
// leaving an empty text, when the result would need more than units - 1
// characters: a path is never cut to fit.
bool FormatBounded(wchar_t* buffer, size_t units, const wchar_t* format, ...);

template <size_t N>
bool FormatBounded(wchar_t (&buffer)[N], const wchar_t* format, auto... args) {
  return FormatBounded(static_cast<wchar_t*>(buffer), N, format, args...);
}
