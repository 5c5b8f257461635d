// The shell's start, as the system makes it.
#include "ShellStart.h"

BOOL StartThroughShell(SHELLEXECUTEINFOW* info) { return ShellExecuteExW(info); }
