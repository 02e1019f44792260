// The steps every decode filter's Open and Close take around its own
// decoder: clearing the caller's `decoded`, taking the zeroed filter
// record, starting the output budget and the input blocks, and freeing it
// all again. Kept in one place so the four filters leave `decoded` in the
// same state on every path.
#pragma once

#include <cstdint>

#include "psimage/byte_source.h"
#include "psimage/filter_parameters.h"
#include "psimage/filters/filter_input.h"
#include "psimage/filters/filter_output.h"

// Frees a filter record and all it holds; safe on a null record.
typedef void (*FilterRelease)(void* filter);

// Zeroes `decoded` when there is one: what a failed Open leaves.
void filterShellClear(ByteSource* decoded);

// A zeroed record of `size` bytes charged to the parameters' account
// (psBudgetAllocate; freed with psBudgetFree), or null when the account or
// the kernel says no.
void* filterShellAllocate(const FilterParameters* parameters, int32_t size);

// Starts the output budget and takes the input block over `below`, both
// from the parameters. Returns RES_SUCCESS or ERR_NO_MEMORY.
int32_t filterShellStart(FilterInput* input, FilterOutput* output, const ByteSource* below,
                         const FilterParameters* parameters);

// Frees the filter behind `decoded` with `release` and zeroes `decoded`;
// does nothing for a null `decoded`.
void filterShellClose(ByteSource* decoded, FilterRelease release);
