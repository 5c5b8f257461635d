// The start of the installer through the shell, linked in: the shipped
// program makes the platform call, a test build notes what it is asked for
// and then makes the same call.
#pragma once

#include <windows.h>
#include <shellapi.h>

BOOL StartThroughShell(SHELLEXECUTEINFOW* info);
