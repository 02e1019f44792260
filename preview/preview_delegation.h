// DOS EPS files, read through their TIFF or WMF preview by the sibling
// filters under section redirection.
#pragma once

#include <cstdint>

// Size of the DOS EPS binary header, and its magic as a little-endian word.
constexpr int32_t DOS_EPS_HEADER_SIZE = 30;
constexpr uint32_t DOS_EPS_MAGIC = 0xC6D3D0C5u;

// The probe's preview branch. `header` is the statement buffer holding the
// 30 header bytes; it is freed here. Returns RES_SUCCESS or
// RES_NOT_RECOGNIZED.
int32_t previewProbe(void* probeRequest, char* header);

// Loads a preview (format FMT_EPS_TIFF_PREVIEW or FMT_EPS_WMF_PREVIEW).
int32_t previewLoad(void* loadRequest, int32_t format);
