// Metafiles that lie about their sizes or ask for too much: each ends in a
// clear result (not recognised by the probe, ERR_FORMAT from the load) and
// leaves nothing behind; run-length streams that overrun their bitmap are
// clipped, never written past it.
#include <gtest/gtest.h>

#include <functional>

#include "interface/codes.h"
#include "tests/wmf/wmf_test_support.h"

using namespace wmf_fixture;

namespace {

// Layout of the base picture (no placeable header, window origin and
// extent, one STRETCHDIB of an 8-bit 6 x 4 bitmap).
constexpr size_t RASTER_AT = 18 + 10 + 10;  // header, SETWINDOWORG, SETWINDOWEXT
constexpr size_t DIB_AT = RASTER_AT + 28;
constexpr size_t DIB_WIDTH = DIB_AT + 4;
constexpr size_t DIB_HEIGHT = DIB_AT + 8;
constexpr size_t DIB_PLANES = DIB_AT + 12;
constexpr size_t DIB_BIT_COUNT = DIB_AT + 14;
constexpr size_t DIB_COMPRESSION = DIB_AT + 16;
constexpr size_t DIB_SIZE_IMAGE = DIB_AT + 20;
constexpr size_t DIB_COLOURS_USED = DIB_AT + 32;

Picture basePicture(int compression = COMPRESSION_NONE) {
  Picture picture = bandedPicture(patternImage(6, 4, 8), 1, false, compression);
  return picture;
}

void set16(std::string& bytes, size_t offset, uint32_t value) {
  bytes[offset] = char(value & 0xFF);
  bytes[offset + 1] = char((value >> 8) & 0xFF);
}

void set32(std::string& bytes, size_t offset, uint32_t value) {
  set16(bytes, offset, value & 0xFFFF);
  set16(bytes, offset + 2, value >> 16);
}

struct Hostile {
  const char* name;
  std::function<std::string()> make;
};

std::string mutated(std::function<void(std::string&)> change, int compression = COMPRESSION_NONE) {
  std::string bytes = buildWmf(basePicture(compression));
  change(bytes);
  return bytes;
}

std::string withExtent(int bitCount, int extent) {
  Picture picture = bandedPicture(patternImage(4, 4, bitCount), 1, false);
  picture.extX = picture.extY = extent;
  return buildWmf(picture);
}

const std::vector<Hostile>& hostileFiles() {
  static const std::vector<Hostile> files = {
      {"empty file", [] { return std::string(); }},
      {"shorter than the header", [] { return buildWmf(basePicture()).substr(0, 17); }},
      {"unknown metafile type", [] { return mutated([](std::string& b) { set16(b, 0, 3); }); }},
      {"header size not 9 words", [] { return mutated([](std::string& b) { set16(b, 2, 10); }); }},
      {"unknown version", [] { return mutated([](std::string& b) { set16(b, 4, 0x0200); }); }},
      {"placeable key in a short file", [] { return std::string("\xD7\xCD\xC6\x9A\0\0\0\0", 8); }},
      {"record size beyond the file", [] { return mutated([](std::string& b) { set32(b, RASTER_AT, 0x7FFFFFFF); }); }},
      {"record size below three words", [] { return mutated([](std::string& b) { set32(b, RASTER_AT, 2); }); }},
      {"record size that cuts the bitmap",
       [] { return mutated([](std::string& b) { set32(b, RASTER_AT, uint8_t(b[RASTER_AT]) + 256 * uint8_t(b[RASTER_AT + 1]) - 4); }); }},
      {"file cut inside the raster record", [] { std::string b = buildWmf(basePicture()); return b.substr(0, b.size() - 10); }},
      {"record header cut short", [] { std::string b = buildWmf(basePicture()); return b.substr(0, b.size() - 3); }},
      {"window record too short for its fields",
       [] {
         Picture p = basePicture();
         p.recordsBefore.push_back(record(FUNCTION_SETWINDOWEXT, "\x04\x00"));
         return buildWmf(p);
       }},
      {"bitmap header size beyond the record", [] { return mutated([](std::string& b) { set32(b, DIB_AT, 0x10000); }); }},
      {"unknown bitmap header size", [] { return mutated([](std::string& b) { set32(b, DIB_AT, 13); }); }},
      {"colour count above the depth", [] { return mutated([](std::string& b) { set32(b, DIB_COLOURS_USED, 300); }); }},
      {"rows beyond the record", [] { return mutated([](std::string& b) { set32(b, DIB_HEIGHT, 5); }); }},
      {"width whose rows overflow", [] { return mutated([](std::string& b) { set32(b, DIB_WIDTH, 0x7FFFFFFF); }); }},
      {"row size times height past 32 bits",
       [] { return mutated([](std::string& b) { set32(b, DIB_WIDTH, 0x10000); set32(b, DIB_HEIGHT, 0x10000); }); }},
      {"zero width", [] { return mutated([](std::string& b) { set32(b, DIB_WIDTH, 0); }); }},
      {"negative width", [] { return mutated([](std::string& b) { set32(b, DIB_WIDTH, uint32_t(-6)); }); }},
      {"zero height", [] { return mutated([](std::string& b) { set32(b, DIB_HEIGHT, 0); }); }},
      {"most negative height", [] { return mutated([](std::string& b) { set32(b, DIB_HEIGHT, 0x80000000u); }); }},
      {"16-bit pixels", [] { return mutated([](std::string& b) { set16(b, DIB_BIT_COUNT, 16); }); }},
      {"two planes", [] { return mutated([](std::string& b) { set16(b, DIB_PLANES, 2); }); }},
      {"bit-field compression", [] { return mutated([](std::string& b) { set32(b, DIB_COMPRESSION, 3); }); }},
      {"palette-index colours", [] { return mutated([](std::string& b) { set16(b, RASTER_AT + 10, 1); }); }},
      {"RLE8 on a top-down bitmap",
       [] { return mutated([](std::string& b) { set32(b, DIB_HEIGHT, uint32_t(-4)); }, COMPRESSION_RLE8); }},
      {"RLE4 on an 8-bit bitmap", [] { return mutated([](std::string& b) { set32(b, DIB_COMPRESSION, 2); }, COMPRESSION_RLE8); }},
      {"RLE stream size beyond the record",
       [] { return mutated([](std::string& b) { set32(b, DIB_SIZE_IMAGE, 0x01000000); }, COMPRESSION_RLE8); }},
      {"RLE bitmap too large to expand",
       [] {
         return mutated([](std::string& b) { set32(b, DIB_WIDTH, 8192); set32(b, DIB_HEIGHT, 4096); }, COMPRESSION_RLE8);
       }},
      {"huge window extent, 24 bits", [] { return withExtent(24, 32767); }},
      {"huge window extent, 1 bit", [] { return withExtent(1, 32767); }},
      {"bounding box of nothing drawn",
       [] {
         Picture p = basePicture();
         p.setWindowExt = p.setWindowOrg = false;
         p.rasters[0].destWidth = 0;
         return buildWmf(p);
       }},
      {"records that paint far more than the image",
       [] {
         Picture p;
         p.setWindowExt = true;
         p.extX = p.extY = 1000;
         Raster r;
         r.dib.image = patternImage(1, 1, 24);
         r.destWidth = r.destHeight = 1000;
         r.sourceWidth = r.sourceHeight = 1;
         p.rasters.assign(40, r);
         return buildWmf(p);
       }},
  };
  return files;
}

}  // namespace

TEST_F(WmfFilterTest, HostileFilesFailCleanly) {
  for (const Hostile& hostile : hostileFiles()) {
    SCOPED_TRACE(hostile.name);
    std::string path = writeFile(hostile.make());
    EXPECT_EQ(probe(path).result, RES_NOT_RECOGNIZED);
    LoadOutcome loaded;
    load(path, &loaded);
    EXPECT_EQ(loaded.result, ERR_FORMAT);
    EXPECT_TRUE(loaded.rowFlags.empty());
  }
}

// The base picture itself loads: the failures above come from the
// mutations alone.
TEST_F(WmfFilterTest, HostileBaseLoads) {
  for (int compression : {COMPRESSION_NONE, COMPRESSION_RLE8}) {
    LoadOutcome loaded;
    loadBytes(buildWmf(basePicture(compression)), &loaded);
    ASSERT_EQ(loaded.result, RES_SUCCESS);
    expectImage(&loaded, patternImage(6, 4, 8));
  }
}

// Runs longer than their row, moves past the image, literals cut off by
// the end of the stream and a missing end-of-bitmap are clipped: nothing
// spills into the next row, and pixels never reached keep index 0.
TEST_F(WmfFilterTest, OverrunningRunLengthsAreClipped) {
  struct Case {
    const char* name;
    int compression;
    std::string stream;
    uint32_t rows[3][4];  // expected indices, top row first
  } cases[] = {
      // run of 255 on a 4-pixel row; end of row; run of 2; move right past
      // the row; end of row; 5 literals of which the stream holds one.
      {"RLE8",
       COMPRESSION_RLE8,
       std::string("\xFF\x01\x00\x00\x02\x02\x00\x02\x05\x00\x00\x00\x00\x05\x07", 15),
       {{7, 0, 0, 0}, {2, 2, 0, 0}, {1, 1, 1, 1}}},
      // alternating run of 255; end of row; run of 1; 3 literals; a move
      // 255 rows up, past the image; a run never reached.
      {"RLE4",
       COMPRESSION_RLE4,
       std::string("\xFF\x12\x00\x00\x01\x30\x00\x03\x45\x60\x00\x02\x00\xFF\x04\x77", 16),
       {{0, 0, 0, 0}, {3, 4, 5, 6}, {1, 2, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture = basePicture(c.compression);
    Image& image = picture.rasters[0].dib.image;
    image = patternImage(4, 3, c.compression == COMPRESSION_RLE8 ? 8 : 4);
    picture.extX = 4;
    picture.extY = 3;
    picture.rasters[0].destWidth = picture.rasters[0].sourceWidth = 4;
    picture.rasters[0].destHeight = picture.rasters[0].sourceHeight = 3;
    std::string bytes = buildWmf(picture);
    // Replace the encoded stream (from the bitmap's bits to the end record)
    // with the hostile one and fix the sizes.
    size_t bitsAt = DIB_AT + 40 + 4 * image.palette.size();
    std::string eof = bytes.substr(bytes.size() - 6);
    bytes = bytes.substr(0, bitsAt) + c.stream;
    if (bytes.size() % 2) bytes += '\0';
    set32(bytes, DIB_SIZE_IMAGE, uint32_t(c.stream.size()));
    set32(bytes, RASTER_AT, uint32_t((bytes.size() - RASTER_AT) / 2));
    bytes += eof;
    LoadOutcome loaded;
    loadBytes(bytes, &loaded);
    ASSERT_EQ(loaded.result, RES_SUCCESS);
    ASSERT_EQ(loaded.height(), 3);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 4; x++) EXPECT_EQ(loaded.colourAt(x, y), image.palette[c.rows[y][x]]) << x << "," << y;
  }
}
