// Decoding through one of the evaluator's own filters in pieces, as the
// reference-decoder tests do: the input handed out `chunk` bytes a read by
// a source of its own, or through a stream whose buffer holds `chunk`
// bytes, and the output taken `capacity` bytes a read.
#pragma once

#include <cstdint>
#include <string>

#include "psimage/byte_source.h"
#include "psimage/filter_parameters.h"

typedef int32_t (*FilterOpen)(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
typedef void (*FilterClose)(ByteSource* decoded);

struct PiecesDecoded {
  int32_t openResult;   // what the filter's open answered
  std::string bytes;    // everything it delivered
  int32_t endResult;    // the read that ended the data (0, or an error code)
  int32_t againResult;  // one more read after that
  size_t consumed;      // over a stream: the input bytes taken up to where the program would go on
};

// Opens the filter over `input` as described above, reads it to its end,
// reads once more, closes it, and says what it saw.
PiecesDecoded decodeInPieces(FilterOpen open, FilterClose close, const std::string& input, bool overStream,
                             int32_t chunk, int32_t capacity);
