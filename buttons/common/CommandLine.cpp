/*
 * Scans the name with a quote toggle, then skips every unit at or below a space.
 */
#include "CommandLine.h"

const wchar_t* CommandLineTail(const wchar_t* commandLine) {
  const wchar_t* p = commandLine;
  bool quoted = false;
  for (; *p; ++p) {
    if (*p == L'"') {
      quoted = !quoted;
    } else if (!quoted && *p <= L' ') {
      break;
    }
  }
  while (*p && *p <= L' ') ++p;
  return p;
}
