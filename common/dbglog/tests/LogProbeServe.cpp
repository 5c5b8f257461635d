/*
 * Writes a traced scope, an info line and an error line as the given caller's, optionally
 * throwing.
 */
#include "LogProbeServe.h"

#include <stdexcept>

#include "DbgLog.h"

namespace probe {

void Serve(const LogCaller& caller, bool fail) {
  LOG_SCOPE_FOR(caller);
  LOG_FOR(caller, LogInf, L"served");
  LOG_ERROR_CODE_FOR(caller, E_FAIL);
  if (fail) throw std::runtime_error("out");
}

}  // namespace probe
