// Encoding bytes as uppercase hexadecimal digit pairs, high half first, for
// the writer's raster lines. The baseline runs on any i386 CPU; where the
// processor has SSSE3 or AVX2 (checked at run time) 16 or 32 bytes are
// encoded at once. Every path gives the same text.
#pragma once

#include <cstdint>

// The encoding paths, slowest first.
enum HexEncodePath : int32_t {
  HEX_ENCODE_SCALAR = 0,
  HEX_ENCODE_SSSE3 = 1,
  HEX_ENCODE_AVX2 = 2,
};

// The fastest path this processor runs. A caller that encodes many short
// pieces asks once and passes the answer to hexEncodeWith.
HexEncodePath hexEncodeBestPath(void);

// Writes 2 * `count` digits for `count` bytes at `text` (no terminator),
// on the best path.
void hexEncode(const unsigned char* bytes, int32_t count, char* text);

// The same on `path`, lowered to the best path the processor has, so no
// instruction it lacks ever runs (tests ask for each path in turn).
void hexEncodeWith(HexEncodePath path, const unsigned char* bytes, int32_t count, char* text);

// The same on `path` as it stands, with no look at the processor: `path`
// must be hexEncodeBestPath's answer or a slower path. For a caller that
// encodes many short pieces (the writer's 60-byte lines).
void hexEncodeOn(HexEncodePath path, const unsigned char* bytes, int32_t count, char* text);

// Encodes `count` bytes as lines of `bytesPerLine` bytes (2 * bytesPerLine
// digits), each line ended by CR LF, then a last line with the bytes that
// remain, ended by CR LF too even when it holds none (so `count` bytes
// always end in exactly one short line). Writes hexLinesLength(count,
// bytesPerLine) characters at `text` and returns that count. `path` as for
// hexEncodeOn; `bytesPerLine` of 1 or more.
int32_t hexEncodeLines(HexEncodePath path, const unsigned char* bytes, int32_t count, int32_t bytesPerLine, char* text);

// The characters hexEncodeLines writes.
inline int64_t hexLinesLength(int32_t count, int32_t bytesPerLine) {
  return 2 * int64_t(count) + 2 * (int64_t(count) / bytesPerLine + 1);
}
