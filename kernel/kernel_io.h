// Checked kernel I/O: the one place where the module turns kernel byte
// counts into yes/no answers.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/kernel_services.h"

// True when all `count` bytes reached the file.
inline bool kernelWriteAll(int32_t handle, const void* data, int32_t count) {
  return KernelWrite(handle, data, count) == count;
}

// True when a NUL-terminated text reached the file in full.
inline bool kernelWriteText(int32_t handle, const char* text) {
  return kernelWriteAll(handle, text, int32_t(std::strlen(text)));
}

// True when exactly `count` bytes were read.
inline bool kernelReadExact(int32_t handle, void* buffer, int32_t count) {
  return KernelRead(handle, buffer, count) == count;
}
