// Flate encoding (zlib format, RFC 1950, as FlateDecode reads it) of the
// raster, row by row, with zlib's memory from the kernel; what it makes
// goes on to the ASCII85 encoder.
#pragma once

#include <cstdint>

#include "epswrite/ascii85_encode.h"

struct FlateEncoder;

// Starts a stream at zlib's default level whose output goes to `ascii85`.
// Null when the kernel has no memory for it.
FlateEncoder* flateEncoderBegin(Ascii85Encoder* ascii85);

// Compresses `count` bytes. False when zlib fails (it does not for a
// stream that began).
bool flateEncoderPut(FlateEncoder* encoder, const unsigned char* bytes, int32_t count);

// Ends the stream (its remaining output and checksum go to the ASCII85
// encoder) when `finish`, and frees the encoder either way. False when
// zlib failed to end it.
bool flateEncoderEnd(FlateEncoder* encoder, bool finish);
