// One register call into the maker's HCI driver, on behalf of an implementation's HCIFunction.
#pragma once

#include <windows.h>

#include "Ghci.h"

struct LogCaller;

namespace radiokey {

// Opens the driver for this call only, sends `in` and receives `out` (24 bytes
// each way). Traces the caller's scope and writes every line as the caller's,
// at the line of its call; the output line with `outputFormat` (status and
// value read). S_OK when the driver answered with a whole block, whatever status it
// gave; E_POINTER for a null block or no driver; E_FAIL when the call failed
// or came back short.
HRESULT CallHci(const GHCI_REGISTERS* in, GHCI_REGISTERS* out, const LogCaller& caller, const wchar_t* outputFormat);

}  // namespace radiokey
