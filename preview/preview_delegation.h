// DOS EPS files, read through their TIFF or WMF preview by the sibling
// filters under section redirection.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the DOS EPS binary header, and its magic as a little-endian word.
constexpr int32_t DOS_EPS_HEADER_SIZE = 30;
constexpr uint32_t DOS_EPS_MAGIC = 0xC6D3D0C5u;

// DosEpsHeader: little-endian fields of the 30-byte header.
namespace DosEpsHeaderField {
constexpr size_t magic = 0;
constexpr size_t postScriptOffset = 4;
constexpr size_t postScriptLength = 8;
constexpr size_t wmfOffset = 12;  // 0: no WMF preview
constexpr size_t wmfLength = 16;
constexpr size_t tiffOffset = 20;  // 0: no TIFF preview
constexpr size_t tiffLength = 24;
constexpr size_t checksum = 28;  // 2 bytes
}  // namespace DosEpsHeaderField

// The probe's preview branch. `header` is the statement buffer holding the
// 30 header bytes; it is freed here. Returns RES_SUCCESS or
// RES_NOT_RECOGNIZED.
int32_t previewProbe(void* probeRequest, char* header);

// Loads a preview (format FMT_EPS_TIFF_PREVIEW or FMT_EPS_WMF_PREVIEW).
// Returns the sibling's result, ERR_FILE_OPEN, ERR_FILE_READ, or
// ERR_FORMAT when the sibling or its fltLoad entry is missing (or the
// format is neither preview kind).
int32_t previewLoad(void* loadRequest, int32_t format);
