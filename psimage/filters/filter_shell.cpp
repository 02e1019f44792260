// Open and Close steps shared by the decode filters.
#include "psimage/filters/filter_shell.h"

#include <cstring>

#include "interface/codes.h"
#include "psimage/ps_budget.h"

void filterShellClear(ByteSource* decoded) {
  if (decoded != nullptr) {
    decoded->read = nullptr;
    decoded->context = nullptr;
  }
}

void* filterShellAllocate(const FilterParameters* parameters, int32_t size) {
  void* record = psBudgetAllocate(parameters->account, size);
  if (record != nullptr) std::memset(record, 0, size_t(size));
  return record;
}

int32_t filterShellStart(FilterInput* input, FilterOutput* output, const ByteSource* below,
                         const FilterParameters* parameters) {
  filterOutputStart(output, parameters->outputBudget);
  return filterInputOpen(input, below, parameters->account);
}

void filterShellClose(ByteSource* decoded, FilterRelease release) {
  if (decoded != nullptr) {
    release(decoded->context);
    filterShellClear(decoded);
  }
}
