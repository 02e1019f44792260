// The decode filters of the evaluator itself: ASCIIHexDecode,
// ASCII85Decode and RunLengthDecode, with the shape every decode filter of
// the module has (open on the source below, read in blocks, close), and
// SubFileDecode, which also takes an end-of-data count and string.
#pragma once

#include <cstdint>

#include "psimage/byte_source.h"
#include "psimage/filter_parameters.h"

int32_t asciiHexDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void asciiHexDecodeClose(ByteSource* decoded);
int32_t ascii85DecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void ascii85DecodeClose(ByteSource* decoded);
int32_t runLengthDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void runLengthDecodeClose(ByteSource* decoded);

// Ends after `count` bytes when `endString` is empty (count 0: at the end
// of the source). With an end string, count 0 ends the data before its
// first occurrence, which is not delivered; count n > 0 ends it right
// after the n-th occurrence, which is.
int32_t subFileDecodeOpen(const ByteSource* below, int32_t count, const unsigned char* endString,
                          int32_t endStringLength, ByteSource* decoded);
void subFileDecodeClose(ByteSource* decoded);
