// RunLength encoding (the RunLengthDecode filter's format) of one row at a
// time: a length byte n of 0 to 127 is followed by n + 1 bytes to copy, a
// length byte n of 129 to 255 by one byte to repeat 257 - n times; 128
// ends the data.
#pragma once

#include <cstdint>

// The end-of-data byte.
constexpr unsigned char RUNLENGTH_END_OF_DATA = 128;

// The most bytes runLengthEncode makes of `count` bytes: every 128 bytes
// of copied data cost one length byte more.
inline int64_t runLengthEncodedLimit(int32_t count) { return int64_t(count) + (int64_t(count) + 127) / 128; }

// Encodes `count` bytes at `bytes` into `encoded` (room for
// runLengthEncodedLimit(count) bytes) and returns the bytes made. A run
// of three or more equal bytes, or of two outside copied data, is a
// repeat; the rest is copied in pieces of at most 128.
int32_t runLengthEncode(const unsigned char* bytes, int32_t count, unsigned char* encoded);
