// The writer's output buffer: the file's bytes are gathered here and
// written through the kernel a full buffer at a time, every write's count
// checked. Once a write falls short the sink drops everything after it.
#pragma once

#include <cstdint>

// Bytes gathered before a write: about 500 raster lines a kernel call
// instead of one (the kernel gathers these writes further for the
// system), small beside the bitmap a save holds. 1 MiB, which the kernel
// would take straight to the system, measured no faster.
constexpr int32_t EPS_SINK_CAPACITY = 1 << 16;

struct EpsSink {
  int32_t handle;
  char* data;      // EPS_SINK_CAPACITY bytes (kernel memory)
  int32_t length;  // bytes held, not yet written
  bool failed;     // a write fell short: nothing more is written
};

// Allocates the buffer for `handle`. False (and nothing held) when the
// kernel has no memory for it.
bool epsSinkOpen(EpsSink* sink, int32_t handle);

// Writes what the sink holds (without closing the handle) and frees the
// buffer. True when every byte ever put reached the file.
bool epsSinkClose(EpsSink* sink);

// Writes what the sink holds. True when every byte so far reached the file.
bool epsSinkFlush(EpsSink* sink);

// Room for `count` bytes (at most EPS_SINK_CAPACITY) at the end of the
// held bytes, writing them out first when they leave too little; null
// once a write has fallen short. The caller fills the room and then calls
// epsSinkCommit with the bytes it used.
char* epsSinkReserve(EpsSink* sink, int32_t count);

// Counts `count` bytes of the room epsSinkReserve gave as held.
inline void epsSinkCommit(EpsSink* sink, int32_t count) { sink->length += count; }

// Puts `count` bytes, in pieces when they exceed the buffer.
void epsSinkPut(EpsSink* sink, const void* bytes, int32_t count);

// Puts a NUL-terminated text.
void epsSinkText(EpsSink* sink, const char* text);
