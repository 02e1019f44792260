// ASCII85 encoding of the level 2 forms' data, straight into the sink:
// four bytes to five characters from '!' to 'u', 'z' for four zero bytes,
// a last group of n bytes as n + 1 characters, "~>" at the end.
#pragma once

#include <cstdint>

#include "epswrite/eps_sink.h"

// Characters on a full line of encoded data.
constexpr int32_t ASCII85_LINE_LENGTH = 75;

struct Ascii85Encoder {
  EpsSink* sink;
  unsigned char pending[4];  // bytes of a group not yet complete
  int32_t pendingCount;
  int32_t column;  // characters on the current line
};

// Starts an encoding into `sink`.
void ascii85Begin(Ascii85Encoder* encoder, EpsSink* sink);

// Encodes `count` bytes, carrying an incomplete group over to the next
// call.
void ascii85Put(Ascii85Encoder* encoder, const unsigned char* bytes, int32_t count);

// Encodes the incomplete group, if any, and ends the data with "~>" and
// CR LF.
void ascii85End(Ascii85Encoder* encoder);
