// The 30-byte binary header of a DOS EPS file, which locates its
// PostScript section and its TIFF and WMF previews.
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
