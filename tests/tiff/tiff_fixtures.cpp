// Fixture TIFFs written with libtiff from a known pattern, hand-made
// classic TIFFs, and DOS EPS wrappers.
#include "tests/tiff/tiff_fixtures.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Bits per sample and samples per pixel of a kind.
int32_t bitsPerSampleOf(TiffFixtureKind kind) {
  // A 24-bit pixel is three samples of 8 bits; in the other kinds a pixel is one sample, so both
  // sizes agree.
  int32_t bits = tiffFixtureBitsPerPixel(kind);
  return bits == 24 ? 8 : bits;
}

bool isPaletteKind(TiffFixtureKind kind) {
  return kind == TIFF_FIXTURE_PALETTE4 || kind == TIFF_FIXTURE_PALETTE8;
}

// Sample `channel` of pixel (x, y): a pattern that changes along both axes
// and between channels, reduced to the kind's levels.
uint32_t patternSample(const TiffFixture& fixture, int32_t x, int32_t y, int32_t channel) {
  // The modulus keeps each value within its sample. In a 4-bit grey fixture, pixel (3, 2) gives 15
  // + 6 + 0 + 6 = 27, and 27 % 16 = 11.
  uint32_t levels = uint32_t(1) << bitsPerSampleOf(fixture.kind);
  return uint32_t(x * 5 + y * 3 + channel * 101 + x * y) % levels;
}

// Row `row` in the file's own layout: packed samples, R,G,B for colour.
std::vector<unsigned char> fileRow(const TiffFixture& fixture, int32_t row) {
  int32_t bits = tiffFixtureBitsPerPixel(fixture.kind);
  // Rounds up to whole bytes, so a 4-bit row of 5 pixels takes (20 + 7) / 8 = 3 bytes. Starting
  // from zero matters twice: the packing below ORs into these bytes, and unused bits at the end of
  // the row stay 0.
  std::vector<unsigned char> bytes(size_t((int64_t(fixture.width) * bits + 7) / 8), 0);
  for (int32_t x = 0; x < fixture.width; x++) {
    if (bits == 24) {
      for (int32_t c = 0; c < 3; c++) bytes[size_t(3 * x + c)] = (unsigned char)patternSample(fixture, x, row, c);
      continue;
    }
    int64_t bitOffset = int64_t(x) * bits;
    uint32_t value = patternSample(fixture, x, row, 0);
    // The leftmost pixel goes into the highest bits. With 4 bits, pixel 0 is shifted by 4 and
    // pixel 1 by 0; with 1 bit, pixel 10 lands in byte 1 with shift 8 - 1 - 2 = 5.
    int shift = 8 - bits - int(bitOffset % 8);
    bytes[size_t(bitOffset / 8)] |= (unsigned char)(value << shift);
  }
  return bytes;
}

// The 8-bit colour of palette entry k in the palette fixtures.
void paletteColour(uint32_t k, unsigned* red, unsigned* green, unsigned* blue) {
  *red = (k * 53 + 17) & 255;
  *green = (k * 91 + 5) & 255;
  *blue = (255 - k * 29) & 255;
}

// Writes the low 16 bits only, low byte first; anything above them is dropped.
void appendLittle16(std::string* out, uint32_t value) {
  out->push_back(char(value & 255));
  out->push_back(char((value >> 8) & 255));
}

void appendLittle32(std::string* out, uint32_t value) {
  appendLittle16(out, value & 0xFFFF);
  appendLittle16(out, value >> 16);
}

// A file that cannot be opened gives an empty string, the same result as an empty file.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int32_t tiffFixtureBitsPerPixel(TiffFixtureKind kind) {
  switch (kind) {
    case TIFF_FIXTURE_BILEVEL_MIN_IS_BLACK:
    case TIFF_FIXTURE_BILEVEL_MIN_IS_WHITE:
      return 1;
    case TIFF_FIXTURE_GREY4:
    case TIFF_FIXTURE_PALETTE4:
      return 4;
    case TIFF_FIXTURE_GREY8:
    case TIFF_FIXTURE_PALETTE8:
      return 8;
    case TIFF_FIXTURE_RGB24:
      return 24;
  }
  // Reached only by a value outside the enum.
  return 0;
}

std::string tiffFixtureName(const TiffFixture& fixture) {
  // Indexed by the enum value, so the order here must match TiffFixtureKind, and a new kind needs
  // its name at the same position.
  static const char* const kindNames[] = {"bilevel_black", "bilevel_white", "grey4", "grey8",
                                          "palette4",      "palette8",      "rgb24"};
  std::string compression;
  switch (fixture.compression) {
    case COMPRESSION_NONE: compression = "none"; break;
    case COMPRESSION_PACKBITS: compression = "packbits"; break;
    case COMPRESSION_LZW: compression = "lzw"; break;
    case COMPRESSION_ADOBE_DEFLATE: compression = "deflate"; break;
    // Other codes still get a distinct name from their number: code 7 with an 8-bit grey fixture
    // gives "grey8_c7".
    default: compression = "c" + std::to_string(fixture.compression); break;
  }
  return std::string(kindNames[fixture.kind]) + "_" + compression;
}

bool writeTiffFixture(const std::string& path, const TiffFixture& fixture) {
  bool written = false;
  int32_t bitsPerSample = bitsPerSampleOf(fixture.kind);
  int32_t samples = fixture.kind == TIFF_FIXTURE_RGB24 ? 3 : 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::vector<uint16_t> red, green, blue;
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  if (fixture.kind == TIFF_FIXTURE_BILEVEL_MIN_IS_WHITE) photometric = PHOTOMETRIC_MINISWHITE;
  if (isPaletteKind(fixture.kind)) photometric = PHOTOMETRIC_PALETTE;
  if (fixture.kind == TIFF_FIXTURE_RGB24) photometric = PHOTOMETRIC_RGB;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(fixture.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(fixture.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bitsPerSample));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, fixture.compression);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
               uint32_t(fixture.rowsPerStrip > 0 ? fixture.rowsPerStrip : fixture.height));
  if (isPaletteKind(fixture.kind)) {
    uint32_t entries = uint32_t(1) << bitsPerSample;
    for (uint32_t k = 0; k < entries; k++) {
      unsigned r, g, b;
      paletteColour(k, &r, &g, &b);
      // Multiplying by 257 repeats the byte in both halves of the 16-bit colour map entry: 17
      // becomes 0x1111 and 255 becomes 65535. The high byte is therefore the original 8-bit
      // colour.
      red.push_back(uint16_t(r * 257));
      green.push_back(uint16_t(g * 257));
      blue.push_back(uint16_t(b * 257));
    }
    // libtiff takes the length of the three arrays from the bits per sample, so that tag has to be
    // set before this call.
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  written = true;
  for (int32_t row = 0; row < fixture.height && written; row++) {
    std::vector<unsigned char> bytes = fileRow(fixture, row);
    // The first row that fails ends the loop, and the file is still closed below.
    written = TIFFWriteScanline(tiff, bytes.data(), uint32_t(row), 0) == 1;
  }
  // Closing writes out pending data and the directory, so the file can be read back only after
  // this.
  TIFFClose(tiff);
  return written;
}

std::string tiffFixtureBytes(const TiffFixture& fixture) {
#if defined(_WIN32)
  // The system's temporary folder: "/tmp" names no folder on Windows.
  std::string patternText = (std::filesystem::temp_directory_path() / "tiff-fixture-XXXXXX").string();
  std::vector<char> patternBuffer(patternText.begin(), patternText.end());
  patternBuffer.push_back('\0');
  char* pattern = patternBuffer.data();
#else
  // mkstemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/tiff-fixture-XXXXXX";
#endif
  int descriptor = mkstemp(pattern);
  std::string bytes;
  if (descriptor < 0) return bytes;
  // Only the unique name is needed, because TIFFOpen opens the path again for itself.
  close(descriptor);
  if (writeTiffFixture(pattern, fixture)) bytes = readWholeFile(pattern);
  // Runs whether or not writing succeeded, so a failed fixture leaves no scratch file behind.
  std::remove(pattern);
  return bytes;
}

std::vector<unsigned char> tiffFixtureExpectedRow(const TiffFixture& fixture, int32_t row) {
  // Min-is-white rows are not inverted here; tiffFixtureExpectedPalette carries the inversion
  // instead.
  std::vector<unsigned char> bytes = fileRow(fixture, row);
  if (fixture.kind == TIFF_FIXTURE_RGB24) {
    for (int32_t x = 0; x < fixture.width; x++) std::swap(bytes[size_t(3 * x)], bytes[size_t(3 * x + 2)]);
  }
  return bytes;
}

std::vector<unsigned char> tiffFixtureExpectedPalette(const TiffFixture& fixture) {
  std::vector<unsigned char> palette;
  int32_t bits = tiffFixtureBitsPerPixel(fixture.kind);
  if (bits == 24) return palette;
  uint32_t entries = uint32_t(1) << bits;
  for (uint32_t k = 0; k < entries; k++) {
    unsigned r, g, b;
    if (isPaletteKind(fixture.kind)) {
      paletteColour(k, &r, &g, &b);
    } else {
      // The step divides evenly for each depth: 255 for 2 entries, 17 for 16 and 1 for 256. Entry
      // 5 of a 4-bit grey palette is 5 * 17 = 85, and the last entry is 255 in each case.
      r = g = b = k * (255 / (entries - 1));
      if (fixture.kind == TIFF_FIXTURE_BILEVEL_MIN_IS_WHITE) r = g = b = 255 - r;
    }
    palette.push_back((unsigned char)b);
    palette.push_back((unsigned char)g);
    palette.push_back((unsigned char)r);
    palette.push_back(0);
  }
  return palette;
}

// Nine entries, as in the builders below, give 8 + 2 + 108 + 4 = 122.
uint32_t classicTiffPayloadOffset(size_t entryCount) { return uint32_t(8 + 2 + 12 * entryCount + 4); }

std::string buildClassicTiff(std::vector<TiffEntry> entries, const std::string& payload) {
  std::string out = "II";
  // The list is a copy, so sorting leaves the caller's order, and any index into it, untouched.
  std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  appendLittle16(&out, 42);
  appendLittle32(&out, 8);
  appendLittle16(&out, uint32_t(entries.size()));
  for (const TiffEntry& entry : entries) {
    appendLittle16(&out, entry.tag);
    appendLittle16(&out, entry.type);
    appendLittle32(&out, entry.count);
    // Little-endian order puts a SHORT held in the low half into the first two bytes of the field,
    // where readers look for it.
    appendLittle32(&out, entry.value);
  }
  appendLittle32(&out, 0);
  return out + payload;
}

std::string handMadeGrey8Tiff(uint32_t width, uint32_t height) {
  std::vector<TiffEntry> entries = {
      {256, TIFF_TYPE_LONG, 1, width},
      {257, TIFF_TYPE_LONG, 1, height},
      {258, TIFF_TYPE_SHORT, 1, 8},
      {259, TIFF_TYPE_SHORT, 1, 1},
      {262, TIFF_TYPE_SHORT, 1, 1},
      {273, TIFF_TYPE_LONG, 1, 0},  // strip offset, set below
      {277, TIFF_TYPE_SHORT, 1, 1},
      {278, TIFF_TYPE_LONG, 1, height},
      {279, TIFF_TYPE_LONG, 1, width * height},
  };
  std::string pixels;
  // Index 5 is tag 273, the strip offset. The offset depends on the number of entries, so it is
  // filled in once the list is complete; adding an entry before it means changing the index.
  entries[5].value = classicTiffPayloadOffset(entries.size());
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) pixels.push_back(char((x * 7 + y * 13) & 255));
  return buildClassicTiff(entries, pixels);
}

std::string fourStripGrey8Tiff(uint32_t secondStripShift, bool allAtTheFirst) {
  std::vector<TiffEntry> entries = {
      {256, TIFF_TYPE_LONG, 1, 64}, {257, TIFF_TYPE_LONG, 1, 64}, {258, TIFF_TYPE_SHORT, 1, 8},
      {259, TIFF_TYPE_SHORT, 1, 1}, {262, TIFF_TYPE_SHORT, 1, 1}, {273, TIFF_TYPE_LONG, 4, 0},
      {277, TIFF_TYPE_SHORT, 1, 1}, {278, TIFF_TYPE_LONG, 1, 16}, {279, TIFF_TYPE_LONG, 4, 0},
  };
  uint32_t payload = classicTiffPayloadOffset(entries.size());
  // The payload starts with two arrays of four LONGs, 16 bytes of offsets and 16 of counts. With
  // the payload at 122, the pixels start at 154.
  uint32_t data = payload + 32;
  std::string arrays;
  std::string counts;
  std::string pixels(4096, '\0');
  // Four LONGs do not fit in an entry's 4-byte value field, so these two entries hold the file
  // offsets of their arrays.
  entries[5].value = payload;
  entries[8].value = payload + 16;
  for (uint32_t strip = 0; strip < 4; strip++) {
    uint32_t offset = allAtTheFirst ? data : data + strip * 1024;
    // With the strips laid end to end, the second starts at 154 + 1024 = 1178; a shift of 1 makes
    // it 1177, the last byte of the first strip.
    if (strip == 1) offset -= secondStripShift;
    appendLittle32(&arrays, offset);
    appendLittle32(&counts, 1024);
  }
  // The values repeat every 256 bytes, so each 1024-byte block of pixels has the same content.
  for (size_t k = 0; k < pixels.size(); k++) pixels[k] = char(k * 7);
  // The order of the parts must match the offsets computed above: offsets, counts, then pixels.
  return buildClassicTiff(entries, arrays + counts + pixels);
}

std::string wideRowGrey8Tiff(uint32_t width) {
  std::vector<TiffEntry> entries = {
      {256, TIFF_TYPE_LONG, 1, width}, {257, TIFF_TYPE_LONG, 1, 4},  {258, TIFF_TYPE_SHORT, 1, 8},
      {259, TIFF_TYPE_SHORT, 1, 1},    {262, TIFF_TYPE_SHORT, 1, 1}, {273, TIFF_TYPE_LONG, 1, 0},
      {277, TIFF_TYPE_SHORT, 1, 1},    {278, TIFF_TYPE_LONG, 1, 4},  {279, TIFF_TYPE_LONG, 1, 16},
  };
  entries[5].value = classicTiffPayloadOffset(entries.size());
  // The length must equal the byte count in tag 279. Sixteen bytes fill the four rows only when
  // the width is 4.
  return buildClassicTiff(entries, std::string(16, '\x40'));
}

std::string dosEpsWithTiffPreview(const std::string& postscript, const std::string& tiff) {
  std::string out = "\xC5\xD0\xD3\xC6";
  // Magic (4), six 32-bit fields (24) and checksum (2) make 30. A PostScript section of 100 bytes
  // puts the TIFF at 130, with no padding between them.
  uint32_t postscriptOffset = 30;
  uint32_t tiffOffset = postscriptOffset + uint32_t(postscript.size());
  appendLittle32(&out, postscriptOffset);
  appendLittle32(&out, uint32_t(postscript.size()));
  // This zero and the next are the offset and length of the absent WMF section; they must stay, as
  // the TIFF fields follow them at fixed positions.
  appendLittle32(&out, 0);
  appendLittle32(&out, 0);
  appendLittle32(&out, tiffOffset);
  appendLittle32(&out, uint32_t(tiff.size()));
  appendLittle16(&out, 0xFFFF);
  return out + postscript + tiff;
}
