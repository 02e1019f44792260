// The per-thread block: each thread's SectionContext (24 bytes; 36 in the
// native 64-bit build, whose hook slots are pointer-wide) followed by the
// thread's options (module/thread_options.h) and the outcome of its latest
// probe or load (module/thread_outcome.h), held in a per-thread storage
// slot, with one process-wide fallback block for a thread whose own block
// cannot be made.
#pragma once

#include <cstdint>

// Layout of a thread's block: the SectionContext (preview/) from offset
// 0, the options from THREAD_BLOCK_OPTIONS_OFFSET, the outcome from
// THREAD_BLOCK_OUTCOME_OFFSET. A new block is zeroed: zero options are the
// defaults, and a zero outcome says no reader and no reason.
constexpr int32_t THREAD_BLOCK_SECTION_CONTEXT_SIZE = int32_t(12 + 3 * sizeof(void*));
constexpr int32_t THREAD_BLOCK_OPTIONS_OFFSET = THREAD_BLOCK_SECTION_CONTEXT_SIZE;
constexpr int32_t THREAD_BLOCK_OPTIONS_SIZE = 20;
constexpr int32_t THREAD_BLOCK_OUTCOME_OFFSET = THREAD_BLOCK_OPTIONS_OFFSET + THREAD_BLOCK_OPTIONS_SIZE;
constexpr int32_t THREAD_BLOCK_OUTCOME_SIZE = 60;
// Size of a thread's block.
constexpr int32_t THREAD_BLOCK_SIZE = THREAD_BLOCK_OUTCOME_OFFSET + THREAD_BLOCK_OUTCOME_SIZE;

// Gives the calling thread a new block in its slot. With `forceNewSlot`
// (process attach) a slot is reserved if none is held and given up again
// if the block cannot be made; a slot that is already held is kept, and so
// is a block the calling thread already has in it. Without it a slot is
// reserved only when none is held. Returns 1 on success, 0 on failure.
int32_t createBlock(int32_t forceNewSlot);

// The calling thread's block, created on demand; the fallback block when
// that fails. Never null.
void* findBlock(void);

// The calling thread's block if its slot holds one, else the fallback
// block; never creates. Never null.
void* currentBlock(void);

// True for the process-wide fallback block.
bool isFallbackBlock(const void* block);

// Marks the fallback block as the calling thread's own while a
// redirection runs on it, so that every later look-up on this thread
// (findBlock included) finds the fallback block instead of making a fresh
// block that knows nothing of the redirection. Returns false, and changes
// nothing, when the slot cannot hold it.
bool claimFallbackBlock(void);

// True when the calling thread's slot points at the fallback block: a
// redirection of this thread runs on it.
bool holdsFallbackBlock(void);

// Gives the fallback block back: the calling thread's slot is empty again.
void releaseFallbackBlock(void);

// Thread detach (processDetach 0): frees the calling thread's block and
// empties its slot. Process detach (1): the same for the calling thread,
// then releases the slot. Nothing happens while no slot is held.
void freeBlock(int32_t processDetach);

// Thread-end handler of the slot (POSIX): the thread detach of a thread
// that ends while its slot holds `block`.
void moduleThreadEnded(void* block);
