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

// True when `path` ends in `extension` (with its dot), in any case.
int hasExtension(const char* path, const char* extension);

// Tells the kind from the name's extension (.png, .pgm, .ppm, in any
// case). Returns 1 with `kind` set, 0 for any other name.
int outputKindFromName(const char* path, OutputKind* kind);

// A text chunk of a PNG output (tEXt, Latin-1, uncompressed).
struct ImageText {
  const char* key;
  const char* value;
};
constexpr int IMAGE_TEXT_CAPACITY = 8;

struct ImageWriter {
  OutputKind kind;
  int channels;  // 1 grey, 3 R, G, B
  int32_t width;
  int32_t height;
  int32_t rowsWritten;
  int broken;        // a write failed; nothing more is written
  const char* shownPath;  // the name used in messages
  FILE* file;  // the caller's; never closed here
  png_text texts[IMAGE_TEXT_CAPACITY];
  int textCount;
  png_structp png;
  png_infop info;
  char libpngError[256];
};

// Writes to `file` (open for binary writing, owned by the caller) the
// header for width x height with `channels` 1 (grey) or 3 (RGB); PGM must
// have 1, PPM 3. A PNG gets the `textCount` text chunks (at most
// IMAGE_TEXT_CAPACITY) before its pixels; the texts must stay alive until
// the writer is finished. Returns 1, or 0 with `message` set.
int imageWriterOpen(ImageWriter* writer, OutputKind kind, FILE* file, const char* shownPath, int32_t width,
                    int32_t height, int channels, const ImageText* texts, int textCount, ToolMessage* message);
// Writes the next row: width x channels bytes. Returns 1, or 0 with
// `message` set.
int imageWriterRow(ImageWriter* writer, const unsigned char* row, ToolMessage* message);
// Ends the image after the last row; 0 with `message` set when any byte
// did not reach the stream (the close is the caller's).
int imageWriterFinish(ImageWriter* writer, ToolMessage* message);
// Drops the writer without ending the image (after a failure elsewhere).
void imageWriterAbandon(ImageWriter* writer);
