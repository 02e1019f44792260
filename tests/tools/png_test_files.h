// PNG files for the epsconv tests, written and read with libpng directly
// so that every colour type, depth and interlacing can be made.
#pragma once

#include <string>
#include <vector>

struct PngLayout {
  int width;
  int height;
  int colorType;  // PNG_COLOR_TYPE_*
  int bitDepth;
  int interlace;  // PNG_INTERLACE_NONE or PNG_INTERLACE_ADAM7
  std::string rows;  // the rows as PNG stores them, packed, one after another
  std::vector<unsigned char> palette;  // red, green, blue triples
  std::string transparency;           // tRNS bytes for palette images
};

// A layout with every field given; palette and transparency may be empty.
PngLayout pngLayout(int width, int height, int colorType, int bitDepth, int interlace, const std::string& rows,
                const std::vector<unsigned char>& palette = {}, const std::string& transparency = "");

// Writes `layout` to `path`; false when libpng refused.
bool writePng(const std::string& path, const PngLayout& layout);

struct PngPicture {
  int width;
  int height;
  int colorType;
  int bitDepth;
  std::string pixels;  // rows as stored, without padding
};

// Reads a PNG without transforms; false when libpng refused.
bool readPng(const std::string& path, PngPicture* picture);
