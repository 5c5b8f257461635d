// Reading a program's command line.
#pragma once

// What follows the program's own name and the white space after it. While the
// name is skipped, a double quote opens and closes a quoted stretch in which
// blanks belong to the name; outside one, any character up to the blank ends
// the name. Returns a pointer into `commandLine`.
const wchar_t* CommandLineTail(const wchar_t* commandLine);
