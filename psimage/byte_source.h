// A pull source of bytes: the PostScript evaluator's view of the file, and
// every decode filter stacked on it. A filter holds the source below it and
// pulls from it in blocks as its own reader asks for data.
#pragma once

#include <cstdint>

// Fills up to `capacity` bytes at `out`; returns how many (above 0), 0 at
// the end of the data, or a negative result code (ERR_FILE_READ, ERR_FORMAT
// for corrupt data, ERR_NO_MEMORY).
typedef int32_t (*ByteSourceRead)(void* context, unsigned char* out, int32_t capacity);

struct ByteSource {
  ByteSourceRead read;
  void* context;
};
