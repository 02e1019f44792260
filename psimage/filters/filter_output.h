// What every decode filter does on the way out: it never delivers more than
// its output budget, and once it has ended (end of data or a failure) every
// later read answers the same.
#pragma once

#include <cstdint>

// Produces up to `capacity` decoded bytes; above 0, 0 at the end, negative
// on failure. Never answers 0 while data is still to come.
typedef int32_t (*FilterProduce)(void* context, unsigned char* out, int32_t capacity);

struct FilterOutput {
  int64_t remaining;  // bytes the budget still allows
  int32_t status;     // 1 while running; 0 once ended; negative: the failure that ended it
};

void filterOutputStart(FilterOutput* output, int64_t budget);

// One read of a filter: at most `capacity` bytes and at most the rest of the
// budget from `produce`. Data that goes on past the budget ends the filter
// with ERR_FORMAT; data that ends exactly at it ends cleanly.
int32_t filterOutputRead(FilterOutput* output, FilterProduce produce, void* context, unsigned char* out,
                         int32_t capacity);

// Hands out the rest of a decoded row: copies up to `capacity` of the
// bytes of `row` from *delivered on, moves *delivered past them and
// answers the count. The filters that decode a row at a time share it.
int32_t filterOutputRowPart(const unsigned char* row, int32_t rowLength, int32_t* delivered, unsigned char* out,
                            int32_t capacity);
