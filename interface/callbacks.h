// The host callbacks that travel inside the records, with exactly the
// argument lists and results of the host's interface.
#pragma once

#include <cstdint>

#include "interface/export.h"

// The two values a host puts in its LoadRequest for its row callback to
// get back: 32 bits in the host's layout, pointer-wide in the native one,
// so a host may hand back a pointer in either.
typedef intptr_t RowCallbackValue;

// RowCallback(first value, bitmap, row, flags, row index, row count (1),
// last value) -> 1 to go on; any other value ends the load and is returned.
typedef int32_t(FLT_CALL* RowCallback)(RowCallbackValue firstValue, void* bitmap, unsigned char* row, int32_t flags,
                                       int32_t rowIndex, int32_t rowCount, RowCallbackValue lastValue);

// InfoCallback(file name, ImageInfo to fill, 0, 0) -> 1 when identified.
typedef int32_t(FLT_CALL* InfoCallback)(const char* fileName, void* imageInfo, int32_t reserved1,
                                        int32_t reserved2);

// SaveStart(bitmap, &descriptor, bits per pixel, &flags, &row data, 1,
// pass-through 1, pass-through 2, &state) -> 1 or more on success.
typedef int32_t(FLT_CALL* SaveStartFunction)(void* bitmap, void** descriptor, int32_t bitsPerPixel, int32_t* flags,
                                             void** rowData, int32_t one, int32_t passFirst, int32_t passSecond,
                                             int32_t* state);

// SaveGetRow(bitmap, descriptor, row data, row index, 1, flags value,
// pass-through 1, pass-through 2, state value) -> 1 when the row is ready.
typedef int32_t(FLT_CALL* SaveGetRowFunction)(void* bitmap, void* descriptor, void* rowData, int32_t rowIndex,
                                              int32_t one, int32_t flags, int32_t passFirst, int32_t passSecond,
                                              int32_t state);

// SaveEnd(bitmap, &descriptor, &flags, &row data, &state); result unused.
typedef int32_t(FLT_CALL* SaveEndFunction)(void* bitmap, void** descriptor, int32_t* flags, void** rowData,
                                           int32_t* state);

// The two entries every filter module exports (this one and its siblings).
typedef int32_t(FLT_CALL* FilterInfoEntry)(void* probeRequest);
typedef int32_t(FLT_CALL* FilterLoadEntry)(void* loadRequest);
typedef int32_t(FLT_CALL* FilterSaveEntry)(void* saveRequest);
// The EPS module's optional fourth entry (interface/options_record.h).
typedef int32_t(FLT_CALL* FilterOptionsEntry)(void* optionsRecord);
// The EPS module's optional fifth entry (interface/outcome_record.h).
typedef int32_t(FLT_CALL* FilterOutcomeEntry)(void* outcomeRecord);
