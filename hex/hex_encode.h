// Encoding bytes as uppercase hexadecimal digit pairs, high half first, for
// the writer's raster lines. The baseline runs on any i386 CPU; where the
// processor has SSSE3 (checked at run time) 16 bytes are encoded at once.
// Both give the same text.
#pragma once

#include <cstdint>

// Writes 2 * `count` digits for `count` bytes at `text` (no terminator).
void hexEncode(const unsigned char* bytes, int32_t count, char* text);

// The same, with the vector path allowed or not (for tests); a processor
// without SSSE3 always takes the baseline.
void hexEncodeWith(bool allowVector, const unsigned char* bytes, int32_t count, char* text);
