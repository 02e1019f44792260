// The metafile and DOS EPS writer behind the WMF filter's tests.
#include "tests/wmf/wmf_fixtures.h"

#include <algorithm>
#include <cstddef>

namespace wmf_fixture {

namespace {

// Turns plain picture descriptions into metafile bytes from the inside out: encodeDib packs a
// bitmap, encodeRaster puts drawing parameters in front of it, record adds the size and function,
// and buildWmf joins the records under a file header. Each level builds its payload before its
// header, because the header stores sizes taken from the payload. patternImage, cropRows and
// bandedPicture supply input for this chain, and rowColour decodes pixels for comparison.
// Everything works on values passed in or returned, with no shared state, so calls depend on each
// other only through their arguments.
constexpr uint32_t PLACEABLE_KEY = 0x9AC6CDD7u;
constexpr uint32_t SOURCE_COPY = 0x00CC0020u;  // raster operation: copy the source

// An explicit count wins at any depth. With a count of 0, a 4-bit image gets 16 entries and a
// 24-bit image none.
int tableEntries(const Dib& dib) {
  if (dib.colourCount > 0) return dib.colourCount;
  return dib.image.bitCount <= 8 ? 1 << dib.image.bitCount : 0;
}

// Rounds the row's bits up to whole 32-bit units: 6 pixels at 8 bits are 48 bits, (48 + 31) / 32 =
// 2 units, so 8 bytes.
int strideOf(int width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }

// One stored row of an uncompressed bitmap, padded to 4 bytes.
std::string packRow(const Image& image, int y) {
  // The zero fill supplies the padding bytes and lets the 4-bit and 1-bit branches OR pixels into
  // a shared byte.
  std::string row(size_t(strideOf(image.width, image.bitCount)), '\0');
  for (int x = 0; x < image.width; x++) {
    uint32_t value = image.at(x, y);
    if (image.bitCount == 24) {
      row[size_t(3 * x)] = char(value & 0xFF);
      row[size_t(3 * x + 1)] = char((value >> 8) & 0xFF);
      row[size_t(3 * x + 2)] = char((value >> 16) & 0xFF);
    } else if (image.bitCount == 8) {
      row[size_t(x)] = char(value);
    } else if (image.bitCount == 4) {
      // The even column takes the high half of the byte and the odd column the low half, so
      // columns 2 and 3 share byte 1.
      row[size_t(x / 2)] = char(uint8_t(row[size_t(x / 2)]) | ((x & 1) ? (value & 15) : (value & 15) << 4));
    } else {
      // The leftmost pixel is the highest bit: column 10 goes to byte 1 with mask 0x80 >> 2 =
      // 0x20.
      if (value & 1) row[size_t(x / 8)] = char(uint8_t(row[size_t(x / 8)]) | (0x80 >> (x & 7)));
    }
  }
  return row;
}

// Encodes one row of indices as runs and literals. `perByte` is 1 for
// RLE8 and 2 for RLE4 (two indices per byte).
void encodeRleRow(const Image& image, int y, int perByte, std::string& out) {
  // Works greedily from the left. Indices 5 6 7 7 become 01 05, 01 06, 02 07 in RLE8: the literal
  // scan stops at column 2, where the pair of sevens starts, and leaves that pair to the next run.
  int x = 0;
  const int width = image.width;
  auto value = [&](int column) { return image.at(column, y) & (perByte == 2 ? 15u : 255u); };
  while (x < width) {
    int run = 1;
    while (x + run < width && run < 255 && value(x + run) == value(x)) run++;
    // A lone last pixel also goes out as a run of 1, so the literal scan below starts with at
    // least two pixels left.
    if (run >= 2 || x + 1 >= width) {
      out += char(run);
      // An RLE4 run alternates between the two halves of its byte, so a single colour needs the
      // index in both.
      out += char(perByte == 2 ? (value(x) << 4) | value(x) : value(x));
      x += run;
      continue;
    }
    // Literals: up to the next pair of equal neighbours.
    int count = 1;
    while (x + count < width && count < 255 && !(x + count + 1 < width && value(x + count) == value(x + count + 1))) count++;
    // A zero byte followed by 0, 1 or 2 is an escape (end of row, end of bitmap, move), so a
    // literal block cannot hold fewer than 3 pixels. Shorter stretches become runs of 1.
    if (count < 3) {
      for (int i = 0; i < count; i++) {
        out += char(1);
        out += char(perByte == 2 ? value(x + i) << 4 : value(x + i));
      }
    } else {
      std::string bytes;
      for (int i = 0; i < count; i++) {
        if (perByte == 1) bytes += char(value(x + i));
        else if (i % 2 == 0) bytes += char(value(x + i) << 4);
        else bytes.back() = char(uint8_t(bytes.back()) | value(x + i));
      }
      // Literal data is padded to a 16-bit boundary, while the count written below stays in
      // pixels: 5 RLE4 pixels take 3 bytes plus one of padding.
      if (bytes.size() % 2) bytes += '\0';
      out += char(0);
      out += char(count);
      out += bytes;
    }
    x += count;
  }
}

std::string encodeRle(const Image& image, int perByte) {
  std::string out;
  for (int y = image.height - 1; y >= 0; y--) {
    encodeRleRow(image, y, perByte, out);
    out += char(0);
    // Row 0 is written last and closes with the end-of-bitmap escape 00 01 in place of the
    // end-of-row escape 00 00.
    out += char(y == 0 ? 1 : 0);
  }
  return out;
}

}  // namespace

uint32_t Image::colourAt(int x, int y) const {
  uint32_t value = at(x, y);
  if (bitCount == 24) return value;
  return value < palette.size() ? palette[value] : 0;
}

// Higher bits are dropped, so a negative int cast by the caller keeps its 16-bit two's complement
// form: -2 is written as FE FF.
void put16(std::string& out, uint32_t value) {
  out += char(value & 0xFF);
  out += char((value >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

std::string record(uint16_t function, const std::string& parameters) {
  std::string body = parameters;
  if (body.size() % 2) body += '\0';
  std::string out;
  // The 3 words are the size field (2) and the function (1). Four parameter bytes give a size of
  // 5, and a record without parameters gives 3.
  put32(out, uint32_t(3 + body.size() / 2));
  put16(out, function);
  return out + body;
}

std::string encodeRle8(const Image& image) { return encodeRle(image, 1); }
std::string encodeRle4(const Image& image) { return encodeRle(image, 2); }

// The pixel data comes first because the 40-byte header stores its length. The compression is
// checked before topDown, so run-length rows are stored bottom first whatever that flag says.
std::string encodeDib(const Dib& dib) {
  const Image& image = dib.image;
  std::string bits;
  if (dib.compression == COMPRESSION_RLE8) {
    bits = encodeRle8(image);
  } else if (dib.compression == COMPRESSION_RLE4) {
    bits = encodeRle4(image);
  } else if (dib.topDown) {
    for (int y = 0; y < image.height; y++) bits += packRow(image, y);
  } else {
    int first = dib.scanCount < 0 ? 0 : dib.startScan;
    int count = dib.scanCount < 0 ? image.height : dib.scanCount;
    // Scans count from the bottom: with height 4, startScan 1 and scanCount 2, image rows 2 and 1
    // are stored. The header still gives the full height.
    for (int scan = first; scan < first + count && scan < image.height; scan++) bits += packRow(image, image.height - 1 - scan);
  }
  std::string out;
  if (dib.coreHeader) {
    put32(out, 12);
    put16(out, uint32_t(image.width));
    put16(out, uint32_t(image.height));
    put16(out, 1);
    put16(out, uint32_t(image.bitCount));
  } else {
    put32(out, 40);
    put32(out, uint32_t(image.width));
    put32(out, uint32_t(dib.topDown ? -image.height : image.height));
    put16(out, 1);
    put16(out, uint32_t(image.bitCount));
    put32(out, uint32_t(dib.compression));
    put32(out, uint32_t(bits.size()));
    put32(out, 2835);
    put32(out, 2835);
    // Written as given, so 0 stays in the field while the table below holds the full set for the
    // depth.
    put32(out, uint32_t(dib.colourCount));
    put32(out, 0);
  }
  for (int i = 0; i < tableEntries(dib); i++) {
    // A table longer than the palette is filled up with black. Entries are stored blue, green,
    // red.
    uint32_t colour = size_t(i) < image.palette.size() ? image.palette[size_t(i)] : 0;
    out += char(colour & 0xFF);
    out += char((colour >> 8) & 0xFF);
    out += char((colour >> 16) & 0xFF);
    if (!dib.coreHeader) out += '\0';
  }
  return out + bits;
}

// Parameters are stored in reverse of the drawing call's argument order, which is why heights
// precede widths and Y precedes X. The bitmap follows them directly.
std::string encodeRaster(const Raster& raster) {
  std::string p;
  switch (raster.function) {
    case FUNCTION_STRETCHDIB:
      // These fields take 22 bytes. With the 6-byte record header the bitmap starts 28 bytes into
      // the record, an offset the hostile-file tests rely on when they patch header fields.
      put32(p, SOURCE_COPY);
      put16(p, 0);  // explicit colours
      put16(p, uint32_t(raster.sourceHeight));
      put16(p, uint32_t(raster.sourceWidth));
      put16(p, uint32_t(raster.sourceY));
      put16(p, uint32_t(raster.sourceX));
      put16(p, uint32_t(raster.destHeight));
      put16(p, uint32_t(raster.destWidth));
      put16(p, uint32_t(raster.destY));
      put16(p, uint32_t(raster.destX));
      break;
    case FUNCTION_DIBSTRETCHBLT:
      put32(p, SOURCE_COPY);
      put16(p, uint32_t(raster.sourceHeight));
      put16(p, uint32_t(raster.sourceWidth));
      put16(p, uint32_t(raster.sourceY));
      put16(p, uint32_t(raster.sourceX));
      put16(p, uint32_t(raster.destHeight));
      put16(p, uint32_t(raster.destWidth));
      put16(p, uint32_t(raster.destY));
      put16(p, uint32_t(raster.destX));
      break;
    case FUNCTION_DIBBITBLT:
      // This record has no source size, so sourceWidth and sourceHeight are ignored here.
      put32(p, SOURCE_COPY);
      put16(p, uint32_t(raster.sourceY));
      put16(p, uint32_t(raster.sourceX));
      put16(p, uint32_t(raster.destHeight));
      put16(p, uint32_t(raster.destWidth));
      put16(p, uint32_t(raster.destY));
      put16(p, uint32_t(raster.destX));
      break;
    // Any function value not listed above also gets this layout, and the record keeps that value
    // as its function.
    default:  // FUNCTION_SETDIBTODEV
      put16(p, 0);  // explicit colours
      // The scan count must agree with the rows encodeDib stores, so -1 is resolved to the image
      // height here too.
      put16(p, uint32_t(raster.dib.scanCount < 0 ? raster.dib.image.height : raster.dib.scanCount));
      put16(p, uint32_t(raster.dib.startScan));
      put16(p, uint32_t(raster.sourceY));
      put16(p, uint32_t(raster.sourceX));
      put16(p, uint32_t(raster.destHeight));
      put16(p, uint32_t(raster.destWidth));
      put16(p, uint32_t(raster.destY));
      put16(p, uint32_t(raster.destX));
      break;
  }
  return record(raster.function, p + encodeDib(raster.dib));
}

std::string buildWmf(const Picture& picture) {
  std::string records;
  if (picture.setWindowOrg) {
    std::string p;
    put16(p, uint32_t(picture.orgY));
    put16(p, uint32_t(picture.orgX));
    records += record(FUNCTION_SETWINDOWORG, p);
  }
  if (picture.setWindowExt) {
    std::string p;
    put16(p, uint32_t(picture.extY));
    put16(p, uint32_t(picture.extX));
    records += record(FUNCTION_SETWINDOWEXT, p);
  }
  // Raw records are copied unchanged, so each must already carry its own header. They land after
  // the window records and before the first raster.
  for (const std::string& raw : picture.recordsBefore) records += raw;
  for (const Raster& raster : picture.rasters) records += encodeRaster(raster);
  if (picture.endRecord) records += record(FUNCTION_EOF, "");

  std::string out;
  if (picture.placeable) {
    std::string placeable;
    put32(placeable, PLACEABLE_KEY);
    put16(placeable, 0);
    put16(placeable, uint32_t(picture.boxLeft));
    put16(placeable, uint32_t(picture.boxTop));
    put16(placeable, uint32_t(picture.boxRight));
    put16(placeable, uint32_t(picture.boxBottom));
    put16(placeable, 96);
    put32(placeable, 0);
    uint32_t checksum = 0;
    // The checksum is the XOR of the ten 16-bit words before it, so it has to be computed after
    // all of them are in place. The uint8_t casts keep bytes of 0x80 and above from being
    // sign-extended.
    for (size_t i = 0; i < placeable.size(); i += 2) checksum ^= uint8_t(placeable[i]) | (uint8_t(placeable[i + 1]) << 8);
    put16(placeable, checksum);
    out += placeable;
  }
  // Finds the largest record by walking the finished bytes, which covers the raw records as well.
  uint32_t largest = 0;
  for (size_t position = 0; position + 6 <= records.size();) {
    uint32_t words = uint8_t(records[position]) | (uint8_t(records[position + 1]) << 8) |
                     (uint8_t(records[position + 2]) << 16) | (uint32_t(uint8_t(records[position + 3])) << 24);
    largest = std::max(largest, words);
    // A size below the three header words ends the walk; a size of 0 would otherwise never advance
    // the position.
    if (words < 3) break;
    position += size_t(words) * 2;
  }
  put16(out, 1);       // memory metafile
  put16(out, 9);       // header words
  put16(out, 0x0300);  // version
  // Counts the 18-byte header and the records in words, but not the placeable header. A file
  // holding just the end record gives (18 + 6) / 2 = 12.
  put32(out, uint32_t((18 + records.size()) / 2));
  put16(out, 0);  // objects
  put32(out, largest);
  put16(out, 0);
  return out + records;
}

std::string buildDosEps(const std::string& postscript, const std::string& wmf, const std::string& tiff) {
  std::string out;
  // The first section follows the header: 4 magic bytes, three offset and length pairs of 8 bytes,
  // and a 2-byte checksum.
  uint32_t offset = 30;
  out += "\xC5\xD0\xD3\xC6";
  // Each call moves the shared offset on, so the calls must follow the order in which the sections
  // are joined below. With 100 bytes of PostScript, a WMF starts at 130.
  auto section = [&](const std::string& bytes) {
    put32(out, bytes.empty() ? 0 : offset);
    put32(out, uint32_t(bytes.size()));
    offset += uint32_t(bytes.size());
  };
  section(postscript);
  section(wmf);
  section(tiff);
  put16(out, 0xFFFF);
  return out + postscript + wmf + tiff;
}

Image patternImage(int width, int height, int bitCount) {
  Image image;
  image.width = width;
  image.height = height;
  image.bitCount = bitCount;
  image.pixels.resize(size_t(width) * size_t(height));
  if (bitCount <= 8) {
    int entries = 1 << bitCount;
    for (int k = 0; k < entries; k++)
      image.palette.push_back((uint32_t(k * 37 % 256) << 16) | (uint32_t(k * 91 % 256) << 8) | uint32_t(k * 53 % 256));
    // Fixing the two ends makes the 1-bit palette exactly black and white, and gives every indexed
    // depth a white entry.
    image.palette[0] = 0x000000;
    image.palette[size_t(entries - 1)] = 0xFFFFFF;
  }
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint32_t value = 0;
      if (bitCount <= 8) {
        // The modulo keeps each index inside the palette. At 4 bits, pixel (5, 2) gives 15 + 10 +
        // 3 + 1 = 29, which becomes 13.
        value = uint32_t(x * 3 + y * 5 + (x * y) % 7 + (x / 4)) % uint32_t(1 << bitCount);
      } else {
        value = (uint32_t((x * 13 + y * 7) & 255) << 16) | (uint32_t((x * y + 3) & 255) << 8) | uint32_t((x + y * 3) & 255);
      }
      image.pixels[size_t(y) * size_t(width) + size_t(x)] = value;
    }
  }
  return image;
}

Image cropRows(const Image& image, int top, int rows) {
  // Copying the whole image carries over the width, depth and palette. The caller must keep top +
  // rows within the height, since the iterators are not checked.
  Image band = image;
  band.height = rows;
  band.pixels.assign(image.pixels.begin() + std::ptrdiff_t(size_t(top) * size_t(image.width)),
                     image.pixels.begin() + std::ptrdiff_t(size_t(top + rows) * size_t(image.width)));
  return band;
}

Picture bandedPicture(const Image& image, int bandCount, bool placeable, int compression) {
  Picture picture;
  if (placeable) {
    picture.placeable = true;
    picture.boxRight = image.width;
    picture.boxBottom = image.height;
  } else {
    picture.setWindowOrg = true;
    picture.setWindowExt = true;
    picture.extX = image.width;
    picture.extY = image.height;
  }
  // Band k (from the top) holds rows [k * height / n, (k + 1) * height / n).
  for (int k = bandCount - 1; k >= 0; k--) {
    int top = k * image.height / bandCount;
    // A band ends where the same formula starts the next one, so rounding leaves no gap or
    // overlap: 10 rows in 3 bands give 3, 3 and 4.
    int rows = (k + 1) * image.height / bandCount - top;
    // With more bands than rows some are empty: 2 rows in 3 bands leave the top one without rows,
    // and no record is made for it.
    if (rows <= 0) continue;
    Raster raster;
    raster.function = FUNCTION_STRETCHDIB;
    raster.dib.image = cropRows(image, top, rows);
    raster.dib.compression = compression;
    raster.destX = 0;
    // The destination row places the band in the picture, while sourceY stays 0 because each
    // record carries its own cropped bitmap.
    raster.destY = top;
    raster.destWidth = image.width;
    raster.destHeight = rows;
    raster.sourceWidth = image.width;
    raster.sourceHeight = rows;
    picture.rasters.push_back(raster);
  }
  return picture;
}

// Reverses the pixel layout of packRow for a single row the caller has already located. Any depth
// other than 24, 8 or 4 is read as 1 bit.
uint32_t rowColour(const unsigned char* row, int bitsPerPixel, const unsigned char* palette, int paletteCount, int x) {
  uint32_t index = 0;
  if (bitsPerPixel == 24) return (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
  if (bitsPerPixel == 8) index = row[x];
  else if (bitsPerPixel == 4) index = (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
  else index = (row[x / 8] >> (7 - (x & 7))) & 1;
  // The set top byte lies outside 0xRRGGBB, so a missing entry cannot be mistaken for black.
  if (palette == nullptr || int(index) >= paletteCount) return 0xFF000000u;  // no such entry
  const unsigned char* entry = palette + 4 * index;
  return (uint32_t(entry[2]) << 16) | (uint32_t(entry[1]) << 8) | entry[0];
}

}  // namespace wmf_fixture
