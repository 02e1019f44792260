// Open and Close steps shared by the decode filters.
#include "psimage/filters/filter_shell.h"

#include <cstring>

#include "interface/codes.h"
#include "kernel/kernel_services.h"

void filterShellClear(ByteSource* decoded) {
  if (decoded != nullptr) {
    decoded->read = nullptr;
    decoded->context = nullptr;
  }
}

void* filterShellAllocate(int32_t size) {
  void* record = KernelAllocate(size);
  if (record != nullptr) std::memset(record, 0, size_t(size));
  return record;
}

int32_t filterShellStart(FilterInput* input, FilterOutput* output, const ByteSource* below, int64_t budget) {
  filterOutputStart(output, budget);
  return filterInputOpen(input, below);
}

void filterShellClose(ByteSource* decoded, FilterRelease release) {
  if (decoded != nullptr) {
    release(decoded->context);
    filterShellClear(decoded);
  }
}
