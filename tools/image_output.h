// Writing the images epsconv makes from EPS: PNG (through libpng), binary
// PGM (P5) and binary PPM (P6), all 8 bits per sample. Rows are written one
// at a time as they arrive, so no whole image is held.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>

#include "tools/tool_message.h"

enum OutputKind {
  OUTPUT_PNG,  // grey or RGB
  OUTPUT_PGM,  // always grey
  OUTPUT_PPM,  // always RGB
};

// Tells the kind from the name's extension (.png, .pgm, .ppm, in any
// case). Returns 1 with `kind` set, 0 for any other name.
int outputKindFromName(const char* path, OutputKind* kind);

struct ImageWriter {
  OutputKind kind;
  int channels;  // 1 grey, 3 R, G, B
  int32_t width;
  int32_t height;
  int32_t rowsWritten;
  int broken;        // a write failed; nothing more is written
  const char* shownPath;  // the name used in messages
  FILE* file;
  char* fileBuffer;  // the stdio buffer of `file`, freed after it is closed
  png_structp png;
  png_infop info;
  char libpngError[256];
};

// Creates the file at `filePath` (opened for writing, truncated) and writes
// the header for width x height with `channels` 1 (grey) or 3 (RGB); PGM
// must have 1, PPM 3. Returns 1, or 0 with `message` set (nothing is then
// left open).
int imageWriterOpen(ImageWriter* writer, OutputKind kind, const char* filePath, const char* shownPath, int32_t width,
                    int32_t height, int channels, ToolMessage* message);
// Writes the next row: width x channels bytes. Returns 1, or 0 with
// `message` set.
int imageWriterRow(ImageWriter* writer, const unsigned char* row, ToolMessage* message);
// Ends the file after the last row and closes it; 0 with `message` set
// when any byte did not reach the file.
int imageWriterFinish(ImageWriter* writer, ToolMessage* message);
// Closes the file without ending it (after a failure elsewhere).
void imageWriterAbandon(ImageWriter* writer);
