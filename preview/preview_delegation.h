// DOS EPS files, read through their TIFF or WMF preview by the sibling
// filters under section redirection.
#pragma once

#include <cstdint>

#include "interface/dos_eps_header.h"

// The probe's preview branch. `header` is the statement buffer holding the
// 30 header bytes; it is freed here. Returns RES_SUCCESS or
// RES_NOT_RECOGNIZED.
int32_t previewProbe(void* probeRequest, char* header);

// Loads a preview (a format code of PREVIEW_KINDS). Returns the sibling's
// result, ERR_FILE_OPEN, ERR_FILE_READ, or ERR_FORMAT when the sibling or
// its fltLoad entry is missing (or the format is no preview kind).
int32_t previewLoad(void* loadRequest, int32_t format);
