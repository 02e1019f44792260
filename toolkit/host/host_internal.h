// Inner helpers shared by the host stand-in's files.
#pragma once

#include <cstdint>

// Start of storage row `storageRow` (as stored, whatever the row order), or
// null when the bitmap has no storage or the row lies outside it.
unsigned char* hostStorageRow(unsigned char* bitmap, int32_t storageRow);

// Storage row that holds image row `imageRow` (top-down): the same index,
// or height-1-imageRow for a bottom-up bitmap. No range check.
int32_t hostStorageRowOfImageRow(const unsigned char* bitmap, int32_t imageRow);

// Opens `fileName` read-only through the kernel, calls `info` with a
// ProbeRequest holding the handle and `imageInfo`, closes the file.
// Returns fltInfo's result, ERR_FILE_OPEN, or HOST_ERR_NO_ENTRY.
int32_t hostProbeWith(FilterInfoEntry info, const char* fileName, void* imageInfo);
