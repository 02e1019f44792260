// What the calling thread's latest fltInfo or fltLoad found, kept in its
// block (module/thread_block.h) for the host to ask through fltOutcome:
// the reader that answered, or the reason the file was refused, with the
// byte offset and a short detail (the operator, name, budget or row).
// Each entry point starts its call with a clean outcome; a thread working
// on the shared fallback block keeps none, so no thread reads another's.
#pragma once

#include <cstdint>

#include "interface/outcome_record.h"

struct ModuleOutcome {
  int32_t reader;                        // READER_*
  int32_t reason;                        // REASON_*
  int32_t byteOffset;                    // -1 when the reason has no place in the file
  char detail[OUTCOME_DETAIL_CAPACITY];  // NUL-terminated
};

// Clears the calling thread's outcome: no reader, no reason. Makes no
// block; the notes below make the thread's block when it has none.
void moduleClearOutcome(void);

// The reader that answered the calling thread's call.
void moduleNoteReader(int32_t reader);

// Why `reader` refused the file: `reason` at `byteOffset` (-1: no place)
// with `detail` (null: none; cut to OUTCOME_DETAIL_CAPACITY - 1 bytes,
// control bytes shown as '?'). Replaces what an earlier reader noted: the
// later reader read further.
void moduleNoteRefusal(int32_t reader, int32_t reason, int32_t byteOffset, const char* detail);

// The calling thread's outcome (a zero outcome when the thread has no
// block of its own).
void moduleReadOutcome(ModuleOutcome* outcome);
