// fltOptions: the host's OptionsRecord checked field by field and stored
// as the calling thread's options.
#pragma once

#include <cstdint>

// Reads the OptionsRecord at `optionsRecord` (interface/options_record.h)
// and makes it the calling thread's options, the fields beyond its size
// taking their defaults. Returns RES_SUCCESS; ERR_OPTIONS_SIZE for no
// record or a size word below OPTIONS_RECORD_MIN_SIZE, or between it and
// OPTIONS_RECORD_SIZE but not on a field boundary; ERR_OPTIONS_VALUE for a
// field outside its range; ERR_NO_MEMORY when the thread has no block of
// its own to keep them in. Any refusal leaves the thread's options as
// they were.
int32_t setThreadOptions(const void* optionsRecord);
