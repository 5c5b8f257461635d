// The folder that the Windows Installer's program is taken from, linked in:
// the shipped program asks the system, a test build answers a folder of its own.
#pragma once

#include <string>

// The folder without a trailing backslash; empty when it cannot be had.
std::wstring SystemFolder();
