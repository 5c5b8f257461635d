// Work that the log probe does for a function of another source file.
#pragma once

struct LogCaller;

namespace probe {

// Traces the caller's scope, writes "served" and an error line as the caller's,
// then throws when asked to.
void Serve(const LogCaller& caller, bool fail);

}  // namespace probe
