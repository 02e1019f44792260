// Cuts PostScript text into statements, read a block at a time.
#pragma once

#include <cstdint>

// Characters a statement buffer holds, not counting its terminator.
constexpr int STATEMENT_CAPACITY = 5000;

// Bytes a statement source reads from the file at a time.
constexpr int32_t STATEMENT_SOURCE_BLOCK = 4096;

// The open file as the statement reader takes it: a block read ahead and
// the next byte to take from it. The file stands `available - position`
// bytes ahead of what was taken until the source is settled.
struct StatementSource {
  int32_t handle;
  int32_t available;  // bytes the latest read delivered
  int32_t position;   // next byte to take
  bool ended;         // a read delivered nothing: the file has ended or failed
  unsigned char block[STATEMENT_SOURCE_BLOCK];
};

// Starts `source` at the current position of the open file `handle`.
void openStatementSource(StatementSource* source, int32_t handle);

// Seeks the file back over what the source read ahead and did not take,
// so it stands just after the latest statement; the block is emptied.
// Returns false when that seek fails.
bool settleStatementSource(StatementSource* source);

// Reads the next statement of `source` into `statement` (room for
// STATEMENT_CAPACITY characters and a terminator), closing definitions on
// "def" or on `alias` (possibly empty or null). Returns 1 with the
// statement in the buffer and the source just after it, or -1 at the end
// of the file, on a read failure, on a CR without LF, or when the
// statement grows too long. On -1 the buffer keeps the text stored so far
// (terminated), or its previous content when nothing was stored.
// Allocates nothing.
int readSourceStatement(StatementSource* source, char* statement, const char* alias);

// One statement straight from the open file: readSourceStatement through
// a source that is settled afterwards, so the file stands just after the
// statement (-1 too when that seek fails).
int readStatement(int32_t handle, char* statement, const char* alias);
