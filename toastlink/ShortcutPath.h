// Where ToastLink may write its shortcut: below one fixed Start-menu folder.
#pragma once

#include <cstddef>

// A constant, drive included; never looked up on the machine.
constexpr wchar_t kShortcutFolder[] = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Korvane";

// Room for a full path and its terminator.
constexpr size_t kShortcutPathChars = 260;

// Joins the fixed folder, a backslash and `relativePath` into `fullPath`.
// Refuses (false, `fullPath` untouched) a relative path that could leave the
// folder or name something other than a plain file below it: rooted, a drive,
// a UNC or stream name, an empty, "." or ".." element, a character or name
// that file names may not hold; and a full path longer than 259 characters.
bool MakeShortcutPath(const wchar_t* relativePath, wchar_t (&fullPath)[kShortcutPathChars]);
