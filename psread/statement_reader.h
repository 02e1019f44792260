// Cuts PostScript text into statements, one kernel read per byte.
#pragma once

#include <cstdint>

// Characters a statement buffer holds, not counting its terminator.
constexpr int STATEMENT_CAPACITY = 5000;

// Reads the next statement of the open file into `statement` (room for
// STATEMENT_CAPACITY characters and a terminator), closing definitions on
// "def" or on `alias` (possibly empty or null). Returns 1 with the statement
// in the buffer and the file just after it, or -1 at the end of the file, on
// a read failure, on a CR without LF, or when the statement grows too long.
// On -1 the buffer keeps the text stored so far (terminated), or its
// previous content when nothing was stored. Allocates nothing.
int readStatement(int32_t handle, char* statement, const char* alias);
