// The compressed bytes a decode filter pulls from the source below it, one
// block at a time. Every byte count the source below answers is checked
// here, in one place, before a filter looks at the data.
#pragma once

#include <cstdint>

#include "psimage/byte_source.h"
#include "psimage/ps_budget.h"

// Bytes asked of the source below in one read.
constexpr int32_t FILTER_INPUT_BLOCK = 4096;

struct FilterInput {
  ByteSource below;        // not owned
  unsigned char* block;    // FILTER_INPUT_BLOCK bytes from KernelAllocate
  int32_t position;        // next unused byte of the block
  int32_t length;          // bytes of the block that hold data
  int32_t status;          // 1 while the source may have more; 0 at its end; negative: its failure
  int64_t totalRead;       // bytes taken from the source so far
  PsBudget* account;       // the block and the decoder's memory are charged to it (null: to nobody)
};

// Takes the block buffer, charged to `account`. Returns RES_SUCCESS or
// ERR_NO_MEMORY; on failure the record holds nothing to free.
int32_t filterInputOpen(FilterInput* input, const ByteSource* below, PsBudget* account);
void filterInputClose(FilterInput* input);

// Makes sure unused bytes are in the block, reading the next block when all
// are used. Returns the unused bytes (above 0), 0 at the end of the source,
// or the source's failure (negative; kept, so later calls answer the same).
int32_t filterInputFill(FilterInput* input);

// Copies `held` (bytes the decoder took from the block but did not use,
// in order), then the block's unused bytes, to `out`. Answers the count,
// or ERR_FORMAT when `capacity` is too small.
int32_t filterInputUnused(const FilterInput* input, const unsigned char* held, int32_t heldCount, unsigned char* out,
                          int32_t capacity);
