// The interchange (EPSI) preview of a plain EPS file: a section of comment
// lines between "%%BeginPreview: width height depth lines" and
// "%%EndPreview" that holds a bitmap in hexadecimal, 1, 2, 4 or 8 bits per
// pixel, 0 white and the largest value black, rows top to bottom, each row
// padded to a whole byte. A file the raster header scan cannot read is read
// through this preview, as DOS EPS files are read through theirs.
#pragma once

#include <cstdint>

// Compression text of ImageInfo for a file read through its EPSI preview:
// the format code stays FMT_EPS_RASTER, so a host that knows only that code
// loads the file, and this text tells the preview from the image itself.
constexpr char EPSI_COMPRESSION_TEXT[] = "EPSI preview";

// The section must begin within this many bytes of the file's start: the
// preview follows the header comments, which are short.
constexpr int32_t EPSI_SEARCH_LIMIT = 64 * 1024;

// Widest preview taken: a row buffer of 4 * width + 16 bytes stays within
// the loader's 64 MiB row limit.
constexpr int32_t EPSI_MAX_WIDTH = 16 * 1024 * 1024 - 4;

// What the header line of the section says, checked against the file.
struct EpsiSection {
  int32_t width;
  int32_t height;
  int32_t depth;        // bits per pixel in the file: 1, 2, 4 or 8
  int32_t lines;        // the line count the header claims (not relied on)
  int32_t bytesPerRow;  // (width * depth + 7) / 8
  int32_t dataOffset;   // file offset of the first line after the header line
};

// Bits per pixel delivered for a file depth: 2-bit previews are widened to
// 8-bit grey levels, the other depths are delivered as they are.
int32_t epsiDeliveredBits(int32_t depth);

// Looks for the section's header line among the lines that begin within
// EPSI_SEARCH_LIMIT bytes of the start of the open file, and checks that
// its numbers describe a bitmap the rest of the file can hold (two digits
// per byte of every row). Returns RES_SUCCESS with `section` filled,
// RES_NOT_RECOGNIZED, or ERR_NO_MEMORY. The file position is left anywhere.
int32_t findEpsiSection(int32_t handle, EpsiSection* section);

// The probe's last resort for "%!PS" files: fills every ImageInfo field
// (FMT_EPS_RASTER, size, delivered depth, EPSI_COMPRESSION_TEXT) when the
// file has a usable EPSI section, and writes nothing otherwise. Returns
// RES_SUCCESS, RES_NOT_RECOGNIZED or ERR_NO_MEMORY.
int32_t probeEpsiPreview(int32_t handle, unsigned char* imageInfo);

// True when a probe filled `imageInfo` for an EPSI preview.
bool isEpsiPreviewInfo(const unsigned char* imageInfo);

// Loads the preview of the open file (the caller's handle, closed by the
// caller) into the LoadRequest's bitmap, one RowCallback per row.
// `orderSetting` is the bitmap's order setting as the load found it.
// Returns RES_SUCCESS; ERR_FORMAT when the section is not found again;
// ERR_NO_MEMORY; ERR_FILE_READ when the data ends (end of file
// or the next "%%" comment) before the last row; ERR_FORMAT for a data
// line that does not start with "%" or holds bytes other than hexadecimal
// digits and blanks (after the rows before it were delivered); or the first
// value other than 1 that the RowCallback returned.
int32_t loadEpsiPreview(void* loadRequest, int32_t handle, int32_t orderSetting);
