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
int readInputImage(const char* path, InputKind kind, unsigned char* bitmap, ToolMessage* message);

// The two readers behind readInputImage.
int readPngImage(const char* path, unsigned char* bitmap, ToolMessage* message);
int readPnmImage(const char* path, unsigned char* bitmap, ToolMessage* message);

// Gives `bitmap` storage for width x height as 8-bit grey (`grey` 1, with
// the grey palette) or 24-bit BGR (`grey` 0), after checking that the size
// fits the host's storage. Returns 1, or 0 with `message` set.
int prepareInputBitmap(unsigned char* bitmap, const char* path, int64_t width, int64_t height, int grey,
                       ToolMessage* message);
