// Block reads from the source below a decode filter.
#include "psimage/filters/filter_input.h"

#include <cstring>

#include "interface/codes.h"
#include "psimage/ps_budget.h"

int32_t filterInputOpen(FilterInput* input, const ByteSource* below, PsBudget* account) {
  int32_t result = RES_SUCCESS;
  input->below = *below;
  input->position = 0;
  input->length = 0;
  input->status = 1;
  input->totalRead = 0;
  input->account = account;
  input->block = static_cast<unsigned char*>(psBudgetAllocate(account, FILTER_INPUT_BLOCK));
  if (input->block == nullptr) result = ERR_NO_MEMORY;
  return result;
}

void filterInputClose(FilterInput* input) {
  psBudgetFree(input->block);
  input->block = nullptr;
}

// A source that answers more than it was asked for, or a missing read
// procedure, is a fault below us: it ends the data as a read failure rather
// than letting a count we cannot trust reach the decoder.
int32_t filterInputFill(FilterInput* input) {
  int32_t result = 0;
  int32_t count;
  if (input->position < input->length) {
    result = input->length - input->position;
    goto cleanup;
  }
  if (input->status <= 0) {
    result = input->status;
    goto cleanup;
  }
  input->position = 0;
  input->length = 0;
  count = input->below.read == nullptr ? ERR_FILE_READ
                                       : input->below.read(input->below.context, input->block, FILTER_INPUT_BLOCK);
  if (count > FILTER_INPUT_BLOCK) count = ERR_FILE_READ;
  if (count <= 0) {
    input->status = count;
    result = count;
    goto cleanup;
  }
  input->length = count;
  input->totalRead += count;
  result = count;
cleanup:
  return result;
}

int32_t filterInputUnused(const FilterInput* input, const unsigned char* held, int32_t heldCount, unsigned char* out,
                          int32_t capacity) {
  int32_t result = 0;
  int32_t rest = input->length - input->position;
  if (out == nullptr || heldCount < 0 || rest < 0 || capacity < heldCount + rest) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  if (heldCount > 0) std::memcpy(out, held, size_t(heldCount));
  if (rest > 0) std::memcpy(out + heldCount, input->block + input->position, size_t(rest));
  result = heldCount + rest;
cleanup:
  return result;
}
