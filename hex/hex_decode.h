// Decoding the hexadecimal text of a raster into bytes. The digits are
// those of PostScript hexadecimal strings (0-9, A-F, a-f); every other byte
// yields no digit and is skipped. Decoding can stop and resume at any input
// byte: a digit whose partner has not arrived yet is carried in the state.
//
// The baseline runs on any i386 CPU. Where the processor has SSE2, SSSE3 or
// AVX2 (checked once at run time), runs of digits are decoded 16 or 32 at a
// time; every path gives exactly the same bytes.
#pragma once

#include <cstdint>

// A half-decoded byte carried between calls.
constexpr int32_t HEX_NO_PENDING_DIGIT = -1;

// Which implementation hexDecode uses.
enum HexDecodePath : int32_t {
  HEX_PATH_SCALAR = 0,
  HEX_PATH_SSE2 = 1,
  HEX_PATH_SSSE3 = 2,
  HEX_PATH_AVX2 = 3,
};

// What one hexDecode call did.
struct HexDecodeProgress {
  int32_t consumed;  // input bytes taken (digits and skipped bytes)
  int32_t produced;  // output bytes completed
};

// Decodes from `input` (`inputCount` bytes) into `output` until
// `outputCount` bytes are complete or the input is used up. Digit k of the
// output goes to byte k / 2, the even one as the high half. Input after the
// digit that completes the last output byte is not taken, so the next call
// starts exactly there. `pendingDigit` holds a high half carried from the
// previous call (or HEX_NO_PENDING_DIGIT) and receives the one left over at
// the end of the input. Counts below 0 are taken as 0.
HexDecodeProgress hexDecode(const unsigned char* input, int32_t inputCount, unsigned char* output,
                            int32_t outputCount, int32_t* pendingDigit);

// The same with a chosen path. A path the processor lacks falls back to the
// best one below it, so every value is safe to ask for (the tests run each
// path against the scalar one).
HexDecodeProgress hexDecodeWith(HexDecodePath path, const unsigned char* input, int32_t inputCount,
                                unsigned char* output, int32_t outputCount, int32_t* pendingDigit);

// The best path this processor supports.
HexDecodePath hexBestPath();
