// The decode filters the `filter` operator can stack, by name. Each row
// opens a filter on the source below it and closes it again.
#pragma once

#include <cstdint>

#include "psimage/byte_source.h"
#include "psimage/filter_parameters.h"

typedef int32_t (*DecodeFilterOpen)(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
typedef void (*DecodeFilterClose)(ByteSource* decoded);
typedef int32_t (*DecodeFilterUnusedInput)(const ByteSource* decoded, unsigned char* out, int32_t capacity);

struct DecodeFilterRow {
  const char* name;
  DecodeFilterOpen open;
  DecodeFilterClose close;
  int32_t columnsDefault;  // /Columns when the dictionary does not give it
  int32_t readsAhead;      // may take input beyond its end of data (reads in blocks)
  DecodeFilterUnusedInput unusedInput;  // hands that input back after the end; null: takes none
};

// The row named `name`, or null for a filter this module does not have.
const DecodeFilterRow* findDecodeFilter(const char* name);
