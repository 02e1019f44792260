// Section redirection: while a sibling filter runs, the kernel's open, seek
// and close on the calling thread go through this module's hooks, which
// make one section of an already open file look like a whole file. Reads
// are not hooked and follow the real file position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/thread_block.h"

// SectionContext: the calling thread's block (module/thread_block.h).
// Three 32-bit fields and three hook slots, each slot pointer-wide (4
// bytes in the host's layout, 8 in the native one; packed).
namespace SectionContextField {
constexpr size_t handle = 0;         // handle of the open file (owned by whoever opened it)
constexpr size_t sectionLength = 4;  // bytes in the section
constexpr size_t sectionOffset = 8;  // start of the section in the file
constexpr size_t openSlot = 12;      // SectionOpenHook before begin; the previous open hook during
constexpr size_t seekSlot = 12 + sizeof(void*);       // SectionSeekHook before begin; the previous seek hook during
constexpr size_t closeSlot = 12 + 2 * sizeof(void*);  // SectionCloseHook before begin; the previous close hook during
}  // namespace SectionContextField
constexpr int32_t SECTION_CONTEXT_SIZE = int32_t(12 + 3 * sizeof(void*));
static_assert(SECTION_CONTEXT_SIZE == THREAD_BLOCK_SECTION_CONTEXT_SIZE,
              "a thread's block starts with its SectionContext");

// Starts redirection on the calling thread: the section of `handle` that
// starts at `sectionOffset` and holds `sectionLength` bytes becomes the
// whole file that the kernel's open, seek and close show. Does not move
// the file. Every begin that answers true must be matched by
// endRedirection on the same thread before the caller returns. False (and
// nothing changed) when the thread's redirection is already in force.
bool beginRedirection(int32_t handle, int32_t sectionOffset, int32_t sectionLength);

// Puts back the hooks that were in force before beginRedirection.
void endRedirection(void);
