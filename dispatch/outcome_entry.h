// fltOutcome: the calling thread's latest probe or load outcome, handed to
// the host in its OutcomeRecord.
#pragma once

#include <cstdint>

// Fills the fields of the OutcomeRecord at `outcomeRecord`
// (interface/outcome_record.h) that its size word holds. Returns
// RES_SUCCESS; ERR_OPTIONS_SIZE for no record or a size below
// OUTCOME_RECORD_MIN_SIZE (nothing is written then).
int32_t readThreadOutcome(void* outcomeRecord);
