// Builds Windows metafiles with raster records, and DOS EPS files that
// embed them, for the WMF filter's tests, fuzz seeds, benchmarks and
// demos. Pictures are described as plain structs; the writer turns them
// into bytes exactly as a metafile stores them (little-endian, sizes in
// 16-bit words, bottom-up bitmap rows unless asked otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wmf_fixture {

// Record functions.
constexpr uint16_t FUNCTION_STRETCHDIB = 0x0F43;
constexpr uint16_t FUNCTION_DIBSTRETCHBLT = 0x0B41;
constexpr uint16_t FUNCTION_DIBBITBLT = 0x0940;
constexpr uint16_t FUNCTION_SETDIBTODEV = 0x0D33;
constexpr uint16_t FUNCTION_SETWINDOWORG = 0x020B;
constexpr uint16_t FUNCTION_SETWINDOWEXT = 0x020C;
constexpr uint16_t FUNCTION_EOF = 0x0000;

// Bitmap compressions.
constexpr int COMPRESSION_NONE = 0;
constexpr int COMPRESSION_RLE8 = 1;
constexpr int COMPRESSION_RLE4 = 2;

// An image, top row first. Pixels are palette indices at 1, 4 and 8 bits
// and 0xRRGGBB colours at 24 bits; the palette holds 0xRRGGBB entries.
struct Image {
  int width = 0;
  int height = 0;
  int bitCount = 8;
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> palette;

  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  // The 0xRRGGBB colour of a pixel (palette looked up; black past its end).
  uint32_t colourAt(int x, int y) const;
};

// A bitmap as a raster record carries it.
struct Dib {
  Image image;
  bool coreHeader = false;    // 12-byte header with 3-byte colours
  bool topDown = false;       // negative height, first row stored first
  int compression = COMPRESSION_NONE;
  int colourCount = 0;        // colours-used field; 0 = the full table
  int startScan = 0;          // SETDIBTODEV: first scan held (from the bottom)
  int scanCount = -1;         // SETDIBTODEV: scans held; -1 = all rows
};

// One raster record.
struct Raster {
  uint16_t function = FUNCTION_STRETCHDIB;
  Dib dib;
  int destX = 0, destY = 0, destWidth = 0, destHeight = 0;  // logical units
  int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
};

// A whole metafile.
struct Picture {
  bool placeable = false;
  int boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
  bool setWindowOrg = false;
  int orgX = 0, orgY = 0;
  bool setWindowExt = false;
  int extX = 0, extY = 0;
  std::vector<Raster> rasters;
  std::vector<std::string> recordsBefore;  // raw records written before the rasters
  bool endRecord = true;                   // close with the EOF record
};

// Little-endian appenders.
void put16(std::string& out, uint32_t value);
void put32(std::string& out, uint32_t value);

// One record: size in words, function, then `parameters` (padded to a
// whole word).
std::string record(uint16_t function, const std::string& parameters);

// The bitmap bytes: header, colour table, rows or run-length stream.
std::string encodeDib(const Dib& dib);
// Run-length streams of a top-down index image (bottom row first, as the
// format stores them), closed by the end-of-bitmap escape.
std::string encodeRle8(const Image& image);
std::string encodeRle4(const Image& image);

// The record for one raster, bitmap included.
std::string encodeRaster(const Raster& raster);
// The complete metafile.
std::string buildWmf(const Picture& picture);

// A DOS EPS binary file: 30-byte header (magic C5 D0 D3 C6, PostScript,
// WMF and TIFF offsets and lengths, checksum 0xFFFF), then the sections in
// that order. An empty section gets offset and length 0.
std::string buildDosEps(const std::string& postscript, const std::string& wmf, const std::string& tiff);

// ---- Ready-made pictures -----------------------------------------------
// A deterministic test pattern at `bitCount` (1, 4, 8 or 24) with a palette
// (for the indexed depths) that holds white.
Image patternImage(int width, int height, int bitCount);
// The rows [top, top + rows) of `image`.
Image cropRows(const Image& image, int top, int rows);

// `image` cut into `bandCount` horizontal bands of STRETCHDIB records,
// bottom band first, each drawn 1:1 at its own destination row; the image
// size comes from the window extent (or, with `placeable`, only from the
// placeable box).
Picture bandedPicture(const Image& image, int bandCount, bool placeable, int compression = COMPRESSION_NONE);

// ---- Reading a loaded bitmap back ---------------------------------------
// The 0xRRGGBB colour of pixel (x, y) in a row at `bitsPerPixel` (1, 4, 8
// with `palette` of 4-byte blue, green, red, 0 entries; 24 as blue, green,
// red).
uint32_t rowColour(const unsigned char* row, int bitsPerPixel, const unsigned char* palette, int paletteCount, int x);

}  // namespace wmf_fixture
