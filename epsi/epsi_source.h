// Buffered byte reading of an open file through the kernel, for the EPSI
// section's comment lines: the text is read in blocks, not one kernel call
// per byte, and the offset of every byte taken is known.
#pragma once

#include <cstdint>

// Bytes read per kernel call.
constexpr int32_t EPSI_SOURCE_BLOCK = 4096;

struct EpsiSource {
  int32_t handle;
  unsigned char* buffer;  // EPSI_SOURCE_BLOCK bytes from KernelAllocate
  int32_t available;      // bytes the latest read delivered
  int32_t position;       // next byte to take in the buffer
  int32_t offset;         // file offset of the next byte to take
  bool ended;             // a read delivered nothing: the file is over
};

// Seeks to `offset` and sets up an empty source there. Returns
// RES_SUCCESS, ERR_NO_MEMORY, or ERR_FILE_READ when the seek fails.
int32_t openEpsiSource(EpsiSource* source, int32_t handle, int32_t offset);
// Frees the buffer; safe on a source that never opened.
void closeEpsiSource(EpsiSource* source);

// Makes bytes available when the buffer is used up: true when at least one
// byte stands at `position`, false at the end of the file.
bool fillEpsiSource(EpsiSource* source);

// The next byte, or -1 at the end of the file (or after a failed read).
int nextEpsiByte(EpsiSource* source);
// The next byte without taking it, or -1 at the end of the file.
int peekEpsiByte(EpsiSource* source);
