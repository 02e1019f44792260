// Reading the images epsconv turns into EPS: PNG (through libpng) and
// binary PNM (P5 grey, P6 colour, maxval 255). The kind is told by the
// file's first bytes, never by its name.
//
// Every input becomes a host bitmap in one of two shapes:
//   - 8-bit grey with a 256-entry grey palette (grey PNG, grey + alpha PNG,
//     P5);
//   - 24-bit with bytes B, G, R per pixel as Windows bitmaps hold them
//     (RGB, RGBA and palette PNG, P6).
// PNG input of any bit depth is normalised to 8 bits per sample (16-bit
// samples keep their high byte, 1-, 2- and 4-bit ones are scaled up).
// Alpha is composited onto a white background, so transparent pixels
// become white; a tRNS chunk counts as alpha. Gamma and colour profiles
// are not applied.
#pragma once

#include <cstdint>

#include "tools/tool_message.h"

// The default of --max-pixels: the largest image read from PNG or PNM.
constexpr int64_t DEFAULT_PIXEL_LIMIT = 100000000;
// The writer's files are addressed with 32-bit signed positions.
constexpr int64_t EPS_FILE_SIZE_LIMIT = INT32_MAX;

// Where an image is read from and what it may claim.
struct InputSource {
  const char* path;       // the file opened
  const char* shownPath;  // its name in messages ("standard input" for a copy of stdin)
  int64_t pixelLimit;     // width x height above this is refused before decoding
  int forEps;             // the image will be written as EPS: refuse sizes its file could not hold
};

enum InputKind {
  INPUT_PNG,
  INPUT_PNM,    // starts with "P" and a digit; only P5 and P6 are read
  INPUT_OTHER,  // anything else: left to the EPS module
};

// Looks at the first bytes of `path`. Returns 1 with `kind` set, or 0 with
// `message` set when the file cannot be opened.
int detectInputKind(const char* path, InputKind* kind, ToolMessage* message);

// Reads a PNG or PNM file into `bitmap` (a cleared host bitmap record).
// Returns 1, or 0 with `message` set; on failure the bitmap holds nothing
// that needs releasing beyond what hostBitmapRelease frees.
int readInputImage(const InputSource* source, InputKind kind, unsigned char* bitmap, ToolMessage* message);

// The two readers behind readInputImage.
int readPngImage(const InputSource* source, unsigned char* bitmap, ToolMessage* message);
int readPnmImage(const InputSource* source, unsigned char* bitmap, ToolMessage* message);

// Bytes of the EPS the writer makes of a width x height image (an upper
// bound: the prologue, two digits per pixel, CR LF per line of 60 pixels
// and per row end).
int64_t epsFileSizeBound(int64_t width, int64_t height);

// Gives `bitmap` storage for width x height as 8-bit grey (`grey` 1, with
// the grey palette) or 24-bit BGR (`grey` 0), after checking the size
// against the pixel limit, the EPS file limit (for EPS output) and the
// host's storage. The readers call it before decoding any pixel. Returns
// 1, or 0 with `message` set.
int prepareInputBitmap(unsigned char* bitmap, const InputSource* source, int64_t width, int64_t height, int grey,
                       ToolMessage* message);
