// TIFF files for tests, fuzz seeds, benchmarks and demos: every kind the
// sibling TIFF filter decodes, written with libtiff from a known pixel
// pattern, with the rows and palette the filter must hand back; a builder
// for hand-made (and deliberately broken) classic TIFFs; and a DOS EPS
// wrapper that embeds a TIFF as its preview section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The kinds of image the filter decodes.
enum TiffFixtureKind {
  TIFF_FIXTURE_BILEVEL_MIN_IS_BLACK,  // 1 bit, 0 = black
  TIFF_FIXTURE_BILEVEL_MIN_IS_WHITE,  // 1 bit, 0 = white
  TIFF_FIXTURE_GREY4,
  TIFF_FIXTURE_GREY8,
  TIFF_FIXTURE_PALETTE4,
  TIFF_FIXTURE_PALETTE8,
  TIFF_FIXTURE_RGB24,
};

struct TiffFixture {
  TiffFixtureKind kind;
  uint16_t compression;   // libtiff's COMPRESSION_NONE, _PACKBITS, _LZW, _ADOBE_DEFLATE ...
  int32_t width;
  int32_t height;
  int32_t rowsPerStrip;   // 0: one strip for the whole image
};

// Bits per pixel of a kind as the filter reports and delivers it.
int32_t tiffFixtureBitsPerPixel(TiffFixtureKind kind);
// A short name, for test names and messages ("grey8_lzw").
std::string tiffFixtureName(const TiffFixture& fixture);

// Writes the fixture with libtiff (TIFFOpen) to `path`; true on success.
bool writeTiffFixture(const std::string& path, const TiffFixture& fixture);
// The fixture's file bytes (written to a scratch file and read back);
// empty on failure.
std::string tiffFixtureBytes(const TiffFixture& fixture);

// Row `row` as the filter delivers it: (width * bits + 7) / 8 bytes,
// packed indices for 1, 4 and 8 bits (high bits first), B,G,R for 24 bits.
std::vector<unsigned char> tiffFixtureExpectedRow(const TiffFixture& fixture, int32_t row);
// The palette the filter must create: 4 bytes (blue, green, red, 0) per
// entry; empty for 24 bits.
std::vector<unsigned char> tiffFixtureExpectedPalette(const TiffFixture& fixture);

// ---- Hand-made classic TIFFs -------------------------------------------
// One directory entry with its value held in the entry itself (a SHORT or
// LONG with count 1, or a value that is an offset into the payload).
struct TiffEntry {
  uint16_t tag;
  uint16_t type;   // 3 SHORT, 4 LONG
  uint32_t count;
  uint32_t value;  // SHORT values are stored in the low half
};
constexpr uint16_t TIFF_TYPE_SHORT = 3;
constexpr uint16_t TIFF_TYPE_LONG = 4;

// Offset at which buildClassicTiff places the payload for `entryCount`
// entries: header (8) + count (2) + entries (12 each) + next offset (4).
uint32_t classicTiffPayloadOffset(size_t entryCount);
// A little-endian classic TIFF: header, one directory at offset 8 with the
// entries sorted by tag, no next directory, then `payload`.
std::string buildClassicTiff(std::vector<TiffEntry> entries, const std::string& payload);
// An uncompressed 8-bit grey image of width x height in one strip, with
// the directory before the data (so cutting the file cuts the pixels):
// pixel (x, y) = (x * 7 + y * 13) & 255.
std::string handMadeGrey8Tiff(uint32_t width, uint32_t height);

// A 64 x 64 uncompressed 8-bit grey image in four strips of 16 rows
// (1024 bytes each). With `allAtTheFirst` every strip offset names the
// first strip's bytes; otherwise the strips lie one after the other, the
// second moved back by `secondStripShift` bytes (1 or more: it overlaps
// the first).
std::string fourStripGrey8Tiff(uint32_t secondStripShift, bool allAtTheFirst);
// An uncompressed 8-bit grey image `width` pixels wide and 4 rows high
// whose one strip holds just 16 bytes: the rows it claims are far wider
// than anything the file holds.
std::string wideRowGrey8Tiff(uint32_t width);

// ---- DOS EPS with a TIFF preview ----------------------------------------
// A DOS EPS binary file: the 30-byte header (magic C5 D0 D3 C6, offsets
// and lengths little-endian, checksum FFFF), the PostScript section, then
// the TIFF section; no WMF section.
std::string dosEpsWithTiffPreview(const std::string& postscript, const std::string& tiff);
