// The text of a written EPS file: the point size, the prologue, the
// hexadecimal rows and the trailer, each written through the kernel with
// every write's count checked.
#pragma once

#include <cstdint>

// Size of the line buffer: 120 hexadecimal digits, CR, LF and a terminator
// fit with room to spare.
constexpr int32_t EPS_LINE_BUFFER_SIZE = 130;
// Hexadecimal digits on a full raster line (60 bytes).
constexpr int32_t EPS_DIGITS_PER_LINE = 120;

// The point size of `pixels` pixels at 1.25 points per pixel: pixels *
// 1250 / 1000 in 32-bit signed arithmetic, the product wrapping modulo 2^32
// and the quotient truncated toward zero.
int32_t epsPointSize(int32_t pixels);

// Writes "%!PS-Adobe-3.0 EPSF-3.0" and CR LF. True when every byte reached
// the file.
bool epsWriteFirstLine(int32_t handle);

// Writes lines 2 to 19 of the prologue, formatting the numbered ones into
// `lineBuffer` (EPS_LINE_BUFFER_SIZE bytes). Stops at the first short
// write; true when every line reached the file in full.
bool epsWritePrologue(int32_t handle, char* lineBuffer, int32_t rasterWidth, int32_t rasterHeight,
                      int32_t pointWidth, int32_t pointHeight);

// Writes one raster row of `byteCount` bytes as uppercase hexadecimal
// lines of at most 120 digits, the last one (possibly empty) ended at the
// row's end. Stops at the first short write; true when every line reached
// the file in full.
bool epsWriteHexRow(int32_t handle, char* lineBuffer, const unsigned char* row, int32_t byteCount);

// Writes "%%Trailer" and "showpage", each with CR LF, the second even when
// the first fell short. True when both reached the file in full.
bool epsWriteTrailer(int32_t handle);
