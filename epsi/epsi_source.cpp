// Buffered byte reading for the EPSI section.
#include "epsi/epsi_source.h"

#include "interface/codes.h"
#include "kernel/kernel_services.h"

int32_t openEpsiSource(EpsiSource* source, int32_t handle, int32_t offset) {
  int32_t result = RES_SUCCESS;
  source->handle = handle;
  source->buffer = nullptr;
  source->available = 0;
  source->position = 0;
  source->offset = offset;
  source->ended = false;
  if (KernelSeek(handle, offset, KERNEL_SEEK_SET) != offset) {
    result = ERR_FILE_READ;
    goto cleanup;
  }
  source->buffer = static_cast<unsigned char*>(KernelAllocate(EPSI_SOURCE_BLOCK));
  if (source->buffer == nullptr) result = ERR_NO_MEMORY;
cleanup:
  return result;
}

void closeEpsiSource(EpsiSource* source) {
  if (source->buffer != nullptr) KernelFree(source->buffer);
  source->buffer = nullptr;
}

// A read that delivers nothing (or fails) ends the file for good, so a
// source never spins on a file that has no more bytes. A count beyond the
// block is taken as the block.
static bool refillEpsiSource(EpsiSource* source) {
  int32_t count = 0;
  if (!source->ended) count = KernelRead(source->handle, source->buffer, EPSI_SOURCE_BLOCK);
  if (count > EPSI_SOURCE_BLOCK) count = EPSI_SOURCE_BLOCK;
  if (count <= 0) {
    count = 0;
    source->ended = true;
  }
  source->available = count;
  source->position = 0;
  return count > 0;
}

bool fillEpsiSource(EpsiSource* source) {
  return source->position < source->available || refillEpsiSource(source);
}

int peekEpsiByte(EpsiSource* source) {
  int byte = -1;
  if (fillEpsiSource(source)) byte = source->buffer[source->position];
  return byte;
}

int nextEpsiByte(EpsiSource* source) {
  int byte = peekEpsiByte(source);
  if (byte >= 0) {
    source->position++;
    source->offset++;
  }
  return byte;
}
