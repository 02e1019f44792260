// The output budget and the sticky end of a decode filter.
#include "psimage/filters/filter_output.h"

#include <cstring>

#include "interface/codes.h"

void filterOutputStart(FilterOutput* output, int64_t budget) {
  output->remaining = budget > 0 ? budget : 0;
  output->status = 1;
}

int32_t filterOutputRead(FilterOutput* output, FilterProduce produce, void* context, unsigned char* out,
                         int32_t capacity) {
  int32_t result = 0;
  unsigned char probe = 0;
  if (out == nullptr || capacity <= 0) {
    result = ERR_FORMAT;  // a caller's fault; the filter itself goes on
    goto cleanup;
  }
  if (output->status <= 0) {
    result = output->status;
    goto cleanup;
  }
  if (output->remaining == 0) {
    // The budget is spent: one more byte of data means it was too small.
    result = produce(context, &probe, 1);
    if (result > 0) result = ERR_FORMAT;
    output->status = result;
    goto cleanup;
  }
  if (capacity > output->remaining) capacity = int32_t(output->remaining);
  result = produce(context, out, capacity);
  if (result > capacity) result = ERR_FORMAT;  // a decoder fault; never let it through
  if (result > 0) {
    output->remaining -= result;
  } else {
    output->status = result;  // the end, or the failure, is for good
  }
cleanup:
  return result;
}

int32_t filterOutputRowPart(const unsigned char* row, int32_t rowLength, int32_t* delivered, unsigned char* out,
                            int32_t capacity) {
  int32_t count = rowLength - *delivered;
  if (count > capacity) count = capacity;
  std::memcpy(out, row + *delivered, size_t(count));
  *delivered += count;
  return count;
}
