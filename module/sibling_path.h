// Where a sibling filter's path comes from: this module's own path with
// its file name replaced.
#pragma once

#include <cstdint>

// Index in `path` where the file name begins: just after the last ':' if
// there is one, else at the start; from there just after the last '\' if
// any; from there just after the last '/' if any.
int32_t siblingNameStart(const char* path);

// Replaces the file name in the NUL-terminated `path` (a buffer of
// `capacity` bytes) with `siblingName`. Returns 1 when done, 0 when the
// name and its terminator would not fit; `path` is then left unchanged.
int32_t placeSiblingName(char* path, int32_t capacity, const char* siblingName);
