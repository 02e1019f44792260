// The writer's output buffer.
#include "epswrite/eps_sink.h"

#include <cstring>

#include "kernel/kernel_io.h"
#include "kernel/kernel_services.h"

// Gathers output bytes in one kernel buffer and writes them out when the next piece would not fit.
// Bytes enter by reserving room, filling it and committing the count, as epsSinkPut does. The
// failed flag lasts until the next open and stops every later write.
bool epsSinkOpen(EpsSink* sink, int32_t handle) {
  sink->handle = handle;
  sink->length = 0;
  sink->failed = false;
  sink->data = static_cast<char*>(KernelAllocate(EPS_SINK_CAPACITY));
  return sink->data != nullptr;
}

bool epsSinkClose(EpsSink* sink) {
  bool written = epsSinkFlush(sink);
  KernelFree(sink->data);
  sink->data = nullptr;
  return written;
}

// After a short write the held bytes are dropped, so the file keeps the
// prefix that reached it.
bool epsSinkFlush(EpsSink* sink) {
  if (!sink->failed && sink->length > 0 && !kernelWriteAll(sink->handle, sink->data, sink->length)) sink->failed = true;
  sink->length = 0;
  return !sink->failed;
}

char* epsSinkReserve(EpsSink* sink, int32_t count) {
  if (sink->failed) return nullptr;
  // With 65000 bytes held, 536 more still fit; 537 force a flush, which resets length to 0, so the
  // room then starts at the buffer's front.
  if (count > EPS_SINK_CAPACITY - sink->length && !epsSinkFlush(sink)) return nullptr;
  return sink->data + sink->length;
}

void epsSinkPut(EpsSink* sink, const void* bytes, int32_t count) {
  const char* source = static_cast<const char*>(bytes);
  while (count > 0 && !sink->failed) {
    // A reservation can't exceed the buffer, so 70000 bytes go as 65536 and then 4464.
    int32_t piece = count < EPS_SINK_CAPACITY ? count : EPS_SINK_CAPACITY;
    char* room = epsSinkReserve(sink, piece);
    if (room == nullptr) break;
    std::memcpy(room, source, size_t(piece));
    epsSinkCommit(sink, piece);
    source += piece;
    count -= piece;
  }
}

void epsSinkText(EpsSink* sink, const char* text) { epsSinkPut(sink, text, int32_t(std::strlen(text))); }
