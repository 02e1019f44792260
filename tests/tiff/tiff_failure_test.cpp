// The sibling TIFF filter on files it must not decode: unsupported kinds,
// non-TIFF input, truncated and corrupt files, and kernel faults. Every
// call ends with a clear code, prints nothing and releases everything.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "interface/codes.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/test_files.h"
#include "tests/tiff/tiff_test_support.h"

namespace {

class TiffFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    ASSERT_EQ(openTiffFilter(&filter), 1);
  }
  void TearDown() override {
    KernelTestClearFaults();
    hostCloseFilter(&filter);
  }

  // Probes and loads `path`, expecting the probe to answer `probeResult`
  // and the load `loadResult`, with the bitmap left untouched by a load
  // that fails before decoding.
  void expectRejected(const std::string& path, int32_t probeResult, int32_t loadResult) {
    unsigned char info[IMAGE_INFO_SIZE] = {};
    EXPECT_EQ(hostProbe(&filter, path.c_str(), info), probeResult);
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    EXPECT_EQ(hostLoad(&filter, path.c_str(), bitmap, nullptr), loadResult);
    if (loadResult == ERR_FORMAT) {
      EXPECT_EQ(recordGetPointer<void*>(bitmap, BitmapField::pixels), nullptr);
      EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteHandle), 0);
    }
    hostBitmapRelease(bitmap);
    EXPECT_KERNEL_CLEAN();
  }

  // Probes and loads `path`: the probe may or may not recognise it, the
  // load may succeed or fail with one of the decoding codes. Returns the
  // load's result.
  int32_t loadAnyway(const std::string& path, int32_t* rowsDelivered) {
    unsigned char info[IMAGE_INFO_SIZE] = {};
    int32_t probe = hostProbe(&filter, path.c_str(), info);
    EXPECT_TRUE(probe == RES_SUCCESS || probe == RES_NOT_RECOGNIZED) << probe;
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    RowRecord record;
    HostLoadOptions options = {0, 0, recordingSink, &record};  // rows are not stored
    int32_t load = hostLoad(&filter, path.c_str(), bitmap, &options);
    EXPECT_TRUE(load == RES_SUCCESS || load == ERR_FORMAT || load == ERR_FILE_READ) << load;
    if (rowsDelivered != nullptr) *rowsDelivered = int32_t(record.rowIndices.size());
    hostBitmapRelease(bitmap);
    EXPECT_KERNEL_CLEAN();
    return load;
  }

  HostFilter filter;
};

// ---- Unsupported kinds, written with libtiff ----------------------------

struct UnsupportedCase {
  const char* name;
  uint16_t photometric, bitsPerSample, samplesPerPixel, planar, compression, sampleFormat, extraSamples;
  bool tiled;
};

// Writes a 16 x 16 image of the case's layout with zeroed samples.
bool writeUnsupported(const std::string& path, const UnsupportedCase& c) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  bool written = true;
  if (tiff == nullptr) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 16u);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 16u);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bitsPerSample);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.samplesPerPixel);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, c.planar);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, c.compression);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, c.sampleFormat);
  if (c.extraSamples > 0) {
    uint16_t types[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), types);
  }
  if (c.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> map(size_t(1) << c.bitsPerSample, 0x8080);
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
  }
  if (c.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16u);
    std::vector<unsigned char> zeros(size_t(TIFFTileSize(tiff)), 0);
    written = TIFFWriteEncodedTile(tiff, 0, zeros.data(), tmsize_t(zeros.size())) >= 0;
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16u);
    std::vector<unsigned char> zeros(size_t(TIFFStripSize(tiff)), 0);
    for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff) && written; strip++)
      written = TIFFWriteEncodedStrip(tiff, strip, zeros.data(), tmsize_t(zeros.size())) >= 0;
  }
  TIFFClose(tiff);
  return written;
}

TEST_F(TiffFailureTest, UnsupportedKindsAreNotRecognisedAndNotLoaded) {
  const uint16_t contig = PLANARCONFIG_CONTIG, uint = SAMPLEFORMAT_UINT;
  const UnsupportedCase cases[] = {
      {"grey2", PHOTOMETRIC_MINISBLACK, 2, 1, contig, COMPRESSION_NONE, uint, 0, false},
      {"grey2_tiled", PHOTOMETRIC_MINISBLACK, 2, 1, contig, COMPRESSION_NONE, uint, 0, true},
      {"palette2", PHOTOMETRIC_PALETTE, 2, 1, contig, COMPRESSION_NONE, uint, 0, false},
      {"cmyk_alpha", PHOTOMETRIC_SEPARATED, 8, 5, contig, COMPRESSION_NONE, uint, 1, false},
      {"cmyk12", PHOTOMETRIC_SEPARATED, 12, 4, contig, COMPRESSION_NONE, uint, 0, false},
      {"ycbcr_uncompressed", PHOTOMETRIC_YCBCR, 8, 3, contig, COMPRESSION_NONE, uint, 0, false},
      {"grey8_signed", PHOTOMETRIC_MINISBLACK, 8, 1, contig, COMPRESSION_NONE, SAMPLEFORMAT_INT, 0, false},
      {"grey8_signed_tiled", PHOTOMETRIC_MINISBLACK, 8, 1, contig, COMPRESSION_NONE, SAMPLEFORMAT_INT, 0, true},
  };
  for (const UnsupportedCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!TIFFIsCODECConfigured(c.compression)) continue;
    std::string path = testPath(std::string(c.name) + ".tif");
    if (!writeUnsupported(path, c)) continue;  // libtiff itself refuses to write it
    expectRejected(path, RES_NOT_RECOGNIZED, ERR_FORMAT);
  }
}

// The kinds the region reader takes, written the same way: each is
// recognised and loads every row.
TEST_F(TiffFailureTest, RegionKindsOfTheSameWriterLoad) {
  const uint16_t contig = PLANARCONFIG_CONTIG, uint = SAMPLEFORMAT_UINT;
  const UnsupportedCase cases[] = {
      {"grey16", PHOTOMETRIC_MINISBLACK, 16, 1, contig, COMPRESSION_NONE, uint, 0, false},
      {"grey12_lzw", PHOTOMETRIC_MINISWHITE, 12, 1, contig, COMPRESSION_LZW, uint, 0, false},
      {"rgb48", PHOTOMETRIC_RGB, 16, 3, contig, COMPRESSION_NONE, uint, 0, false},
      {"rgb12_tiled", PHOTOMETRIC_RGB, 4, 3, contig, COMPRESSION_LZW, uint, 0, true},
      {"rgb_planar", PHOTOMETRIC_RGB, 8, 3, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, uint, 0, false},
      {"cmyk", PHOTOMETRIC_SEPARATED, 8, 4, contig, COMPRESSION_NONE, uint, 0, false},
      {"grey8_tiled", PHOTOMETRIC_MINISBLACK, 8, 1, contig, COMPRESSION_NONE, uint, 0, true},
      {"palette8_tiled", PHOTOMETRIC_PALETTE, 8, 1, contig, COMPRESSION_PACKBITS, uint, 0, true},
      {"bilevel_g4", PHOTOMETRIC_MINISWHITE, 1, 1, contig, COMPRESSION_CCITTFAX4, uint, 0, false},
      {"rgb_jpeg", PHOTOMETRIC_RGB, 8, 3, contig, COMPRESSION_JPEG, uint, 0, false},
      // An alpha sample: composited over white.
      {"grey_alpha", PHOTOMETRIC_MINISBLACK, 8, 2, contig, COMPRESSION_NONE, uint, 1, false},
      {"grey16_alpha_planar", PHOTOMETRIC_MINISWHITE, 16, 2, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, uint, 1, false},
      {"palette4_alpha", PHOTOMETRIC_PALETTE, 4, 2, contig, COMPRESSION_PACKBITS, uint, 1, false},
      {"rgba", PHOTOMETRIC_RGB, 8, 4, contig, COMPRESSION_LZW, uint, 1, false},
      {"rgba_tiled", PHOTOMETRIC_RGB, 8, 4, contig, COMPRESSION_LZW, uint, 1, true},
  };
  for (const UnsupportedCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!TIFFIsCODECConfigured(c.compression)) continue;
    std::string path = testPath(std::string(c.name) + ".tif");
    ASSERT_TRUE(writeUnsupported(path, c));
    int32_t rows = 0;
    EXPECT_EQ(loadAnyway(path, &rows), RES_SUCCESS);
    EXPECT_EQ(rows, 16);
    unsigned char info[IMAGE_INFO_SIZE] = {};
    EXPECT_EQ(hostProbe(&filter, path.c_str(), info), RES_SUCCESS);
  }
}

// ---- Not a TIFF, or a directory that describes no loadable image --------

// A hand-made 8-bit grey directory with one entry replaced.
std::string grey8With(uint16_t tag, uint16_t type, uint32_t value, bool drop = false) {
  std::string good = handMadeGrey8Tiff(4, 4);
  std::vector<TiffEntry> entries = {
      {256, TIFF_TYPE_LONG, 1, 4},   {257, TIFF_TYPE_LONG, 1, 4}, {258, TIFF_TYPE_SHORT, 1, 8},
      {259, TIFF_TYPE_SHORT, 1, 1},  {262, TIFF_TYPE_SHORT, 1, 1}, {273, TIFF_TYPE_LONG, 1, 0},
      {277, TIFF_TYPE_SHORT, 1, 1},  {278, TIFF_TYPE_LONG, 1, 4}, {279, TIFF_TYPE_LONG, 1, 16},
  };
  std::vector<TiffEntry> kept;
  for (TiffEntry entry : entries) {
    if (entry.tag == tag) {
      if (drop) continue;
      entry.type = type;
      entry.value = value;
    }
    kept.push_back(entry);
  }
  for (TiffEntry& entry : kept)
    if (entry.tag == 273 && !(tag == 273 && !drop)) entry.value = classicTiffPayloadOffset(kept.size());
  return buildClassicTiff(kept, good.substr(classicTiffPayloadOffset(entries.size())));
}

TEST_F(TiffFailureTest, InputsWithoutALoadableImageAreRejected) {
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "%!PS-Adobe-3.0 EPSF-3.0\r\n"},
      {"short_header", std::string("II*\0", 4)},
      {"directory_beyond_end", std::string("II*\0\0\0\0\x7F", 8)},
      {"big_endian_header_only", std::string("MM\0*\0\0\0\x08", 8)},
      {"bigtiff_header_cut", std::string("II+\0\x08\0", 6)},
      {"width_zero", grey8With(256, TIFF_TYPE_LONG, 0)},
      {"height_zero", grey8With(257, TIFF_TYPE_LONG, 0)},
      {"width_too_large_for_rows", grey8With(256, TIFF_TYPE_LONG, 0x20000000)},
      {"width_all_ones", grey8With(256, TIFF_TYPE_LONG, 0xFFFFFFFF)},
      {"height_above_int32", grey8With(257, TIFF_TYPE_LONG, 0x80000000)},
      {"photometric_ycbcr", grey8With(262, TIFF_TYPE_SHORT, 6)},
      {"unknown_compression", grey8With(259, TIFF_TYPE_SHORT, 60000)},
      {"no_width", grey8With(256, 0, 0, true)},
      {"no_strip_offsets", grey8With(273, 0, 0, true)},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = testPath(std::string(c.name) + ".tif");
    writeBytes(path, c.bytes);
    expectRejected(path, RES_NOT_RECOGNIZED, ERR_FORMAT);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A small file gets the floor, TIFF_PIXEL_FLOOR (2048 x 2048), and no
// more: beyond it the filter does not recognise the file, so a small file
// cannot make it decode a huge image (an ImageInfo size that wraps in 32
// bits, as a 16M x 256 grey image would, can no longer arise).
TEST_F(TiffFailureTest, PreviewsAboveThePixelCapAreRefused) {
  struct {
    uint32_t width, height;
    int32_t probeResult;
  } cases[] = {{2048, 2048, RES_SUCCESS},
               {2049, 2048, RES_NOT_RECOGNIZED},
               {4000, 4000, RES_NOT_RECOGNIZED},
               {0x01000000, 256, RES_NOT_RECOGNIZED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::string path = testPath("wide.tif");
    std::string bytes = grey8With(256, TIFF_TYPE_LONG, c.width);
    std::string height(4, '\0');
    for (int k = 0; k < 4; k++) height[size_t(k)] = char((c.height >> (8 * k)) & 0xFF);
    bytes.replace(8 + 2 + 12 * 1 + 8, 4, height);
    writeBytes(path, bytes);
    unsigned char info[IMAGE_INFO_SIZE] = {};
    EXPECT_EQ(hostProbe(&filter, path.c_str(), info), c.probeResult);
    EXPECT_KERNEL_CLEAN();
  }
}

// Strips whose stored bytes are shared or overlap would let a few KB of
// compressed data decode again and again: such files are not recognised.
TEST_F(TiffFailureTest, StripsThatShareTheirBytesAreRefused) {
  struct {
    const char* name;
    std::string bytes;
    int32_t probeResult;
  } cases[] = {
      {"strips apart", fourStripGrey8Tiff(0, false), RES_SUCCESS},
      {"every strip at the first one's bytes", fourStripGrey8Tiff(0, true), RES_NOT_RECOGNIZED},
      {"second strip overlapping the first by one byte", fourStripGrey8Tiff(1, false), RES_NOT_RECOGNIZED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = testPath("strips.tif");
    writeBytes(path, c.bytes);
    if (c.probeResult == RES_SUCCESS) {
      unsigned char info[IMAGE_INFO_SIZE] = {};
      EXPECT_EQ(hostProbe(&filter, path.c_str(), info), RES_SUCCESS);
      unsigned char bitmap[BITMAP_RECORD_SIZE];
      hostBitmapClear(bitmap);
      EXPECT_EQ(hostLoad(&filter, path.c_str(), bitmap, nullptr), RES_SUCCESS);
      hostBitmapRelease(bitmap);
      EXPECT_KERNEL_CLEAN();
    } else {
      expectRejected(path, RES_NOT_RECOGNIZED, ERR_FORMAT);
    }
  }
}

TEST_F(TiffFailureTest, MissingFileIsFileOpenError) {
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  hostBitmapClear(bitmap);
  std::string path = testFolder() + "/absent.tif";
  EXPECT_EQ(hostLoad(&filter, path.c_str(), bitmap, nullptr), ERR_FILE_OPEN);
  EXPECT_KERNEL_CLEAN();
}

// ---- Truncated and corrupt files ----------------------------------------

// With the directory first, every cut inside its entries makes the file
// unrecognisable; a cut after them (the next-directory word may go) leaves
// a file that is recognised but whose pixels run short: the load ends with
// ERR_FILE_READ, never delivering a row that was not complete. (libtiff
// reads a strip whole, so a short single strip delivers no row at all.)
TEST_F(TiffFailureTest, TruncatedFilesEndWithReadErrorAndNoIncompleteRow) {
  const uint32_t width = 16, height = 16;
  std::string whole = handMadeGrey8Tiff(width, height);
  uint32_t pixelsStart = classicTiffPayloadOffset(9);
  uint32_t entriesEnd = pixelsStart - 4;
  ASSERT_EQ(whole.size(), pixelsStart + width * height);
  ::testing::internal::CaptureStderr();
  for (size_t cut = 0; cut < whole.size(); cut++) {
    SCOPED_TRACE(cut);
    std::string path = testPath("cut.tif");
    writeBytes(path, whole.substr(0, cut));
    if (cut < entriesEnd) {
      expectRejected(path, RES_NOT_RECOGNIZED, ERR_FORMAT);
      continue;
    }
    unsigned char info[IMAGE_INFO_SIZE] = {};
    EXPECT_EQ(hostProbe(&filter, path.c_str(), info), RES_SUCCESS);
    int32_t rows = -1;
    EXPECT_EQ(loadAnyway(path, &rows), ERR_FILE_READ);
    EXPECT_LE(rows, int32_t(cut > pixelsStart ? (cut - pixelsStart) / width : 0));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Files written by libtiff keep their directory last: cutting them
// anywhere loses it, and nothing is recognised.
TEST_F(TiffFailureTest, LibtiffFilesCutShortAreNotRecognised) {
  std::string whole = tiffFixtureBytes({TIFF_FIXTURE_RGB24, COMPRESSION_LZW, 11, 9, 4});
  ASSERT_FALSE(whole.empty());
  ::testing::internal::CaptureStderr();
  for (size_t cut = 0; cut + 1 < whole.size(); cut += 7) {
    SCOPED_TRACE(cut);
    std::string path = testPath("cut.tif");
    writeBytes(path, whole.substr(0, cut));
    expectRejected(path, RES_NOT_RECOGNIZED, ERR_FORMAT);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Hostile directories and data: each ends with a decoding code, never a
// crash, a runaway allocation or an endless loop.
TEST_F(TiffFailureTest, CorruptFilesEndWithAClearCode) {
  std::string garbage;
  for (int i = 0; i < 64; i++) garbage.push_back(char((i * 73 + 41) & 255));
  auto withData = [&](uint16_t compression) {
    std::string file = grey8With(259, TIFF_TYPE_SHORT, compression);
    return file.substr(0, classicTiffPayloadOffset(9)) + garbage;
  };
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"strip_beyond_end", grey8With(273, TIFF_TYPE_LONG, 0x7FFFFF00)},
      {"strip_byte_count_huge", grey8With(279, TIFF_TYPE_LONG, 0xFFFFFFFF)},
      {"strip_byte_count_zero", grey8With(279, TIFF_TYPE_LONG, 0)},
      {"rows_per_strip_zero", grey8With(278, TIFF_TYPE_LONG, 0)},
      {"strip_offsets_count_huge", [] {
         std::string file = handMadeGrey8Tiff(4, 4);
         file[8 + 2 + 12 * 5 + 4] = '\xFF';  // count of StripOffsets
         file[8 + 2 + 12 * 5 + 7] = '\x0F';
         return file;
       }()},
      {"lzw_garbage", withData(COMPRESSION_LZW)},
      {"deflate_garbage", withData(COMPRESSION_ADOBE_DEFLATE)},
      {"packbits_garbage", withData(COMPRESSION_PACKBITS)},
      {"entry_count_huge", [] {
         std::string file = handMadeGrey8Tiff(4, 4);
         file[8] = '\xFF';
         file[9] = '\xFF';
         return file;
       }()},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = testPath(std::string(c.name) + ".tif");
    writeBytes(path, c.bytes);
    loadAnyway(path, nullptr);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A directory that claims two billion rows over a few bytes of data ends
// the load where the data ends.
TEST_F(TiffFailureTest, HugeHeightEndsWhereTheDataEnds) {
  std::string path = testPath("tall.tif");
  writeBytes(path, grey8With(257, TIFF_TYPE_LONG, 0x7FFFFFFF));
  int32_t rows = -1;
  EXPECT_NE(loadAnyway(path, &rows), RES_SUCCESS);
  EXPECT_LE(rows, 4);
}

// Every byte of a small LZW file flipped in turn: whatever libtiff makes
// of it, the filter answers with a code and leaves nothing behind.
TEST_F(TiffFailureTest, FlippedBytesNeverBreakTheFilter) {
  std::string whole = tiffFixtureBytes({TIFF_FIXTURE_PALETTE8, COMPRESSION_LZW, 9, 6, 2});
  ASSERT_FALSE(whole.empty());
  // One file, rewritten for every flip: a fresh folder each time costs
  // more than the decode under Wine.
  std::string path = testPath("flipped.tif");
  ::testing::internal::CaptureStderr();
  for (size_t at = 0; at < whole.size(); at++) {
    SCOPED_TRACE(at);
    for (unsigned char mask : {0x01, 0x80, 0xFF}) {
      std::string bytes = whole;
      bytes[at] = char(bytes[at] ^ mask);
      writeBytes(path, bytes);
      loadAnyway(path, nullptr);
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---- Kernel faults ------------------------------------------------------

// Fails the nth call of each kernel operation, n = 1, 2, ... until a run
// injects nothing, for the probe and for the load. Each run ends with an
// allowed code, a successful load delivers the right pixels, and nothing
// is left allocated or open.
TEST_F(TiffFailureTest, KernelFaultSweepReleasesEverything) {
  TiffFixture fixture = {TIFF_FIXTURE_RGB24, COMPRESSION_LZW, 21, 13, 4};
  std::string path = testPath("sweep.tif");
  ASSERT_TRUE(writeTiffFixture(path, fixture));
  struct {
    KernelTestOperation operation;
    int32_t persistent, shortCount;
  } faults[] = {
      {KERNEL_TEST_ALLOCATE, 0, -1}, {KERNEL_TEST_OPEN, 0, -1}, {KERNEL_TEST_READ, 0, -1},
      {KERNEL_TEST_READ, 0, 3},      {KERNEL_TEST_READ, 1, -1}, {KERNEL_TEST_SEEK, 0, -1},
      {KERNEL_TEST_SEEK, 1, -1},
  };
  const int32_t probeAllowed[] = {RES_SUCCESS, RES_NOT_RECOGNIZED, ERR_FILE_OPEN};
  const int32_t loadAllowed[] = {RES_SUCCESS,  ERR_NO_MEMORY, ERR_FILE_OPEN,
                                 ERR_FILE_READ, ERR_FORMAT,   HOST_ERR_ROW_REFUSED};
  for (const auto& fault : faults) {
    FaultSweep sweep = {fault.operation, fault.shortCount, 10000, fault.persistent};
    int32_t probe = 0;
    int probeRuns = runFaultSweep(
        sweep, [] {},
        [&] {
          unsigned char info[IMAGE_INFO_SIZE] = {};
          probe = hostProbe(&filter, path.c_str(), info);
        },
        [&](int32_t, bool injected) {
          SCOPED_TRACE("probe");
          EXPECT_NE(std::find(std::begin(probeAllowed), std::end(probeAllowed), probe), std::end(probeAllowed))
              << probe;
          if (!injected) {
            EXPECT_EQ(probe, RES_SUCCESS);
          }
          EXPECT_KERNEL_CLEAN();
        });

    unsigned char bitmap[BITMAP_RECORD_SIZE];
    int32_t load = 0;
    int loadRuns = runFaultSweep(
        sweep, [&] { hostBitmapClear(bitmap); }, [&] { load = hostLoad(&filter, path.c_str(), bitmap, nullptr); },
        [&](int32_t, bool injected) {
          SCOPED_TRACE("load");
          EXPECT_NE(std::find(std::begin(loadAllowed), std::end(loadAllowed), load), std::end(loadAllowed)) << load;
          if (load == RES_SUCCESS) {
            expectBitmapHoldsFixture(bitmap, fixture);
          }
          if (!injected) {
            EXPECT_EQ(load, RES_SUCCESS);
          }
          hostBitmapRelease(bitmap);
          EXPECT_KERNEL_CLEAN();
          EXPECT_EQ(KernelTestLiveHostObjects(), 0);
        });
    EXPECT_GT(probeRuns + loadRuns, 0) << "operation " << fault.operation << " was never reached";
  }
}

}  // namespace

// ---- The region reader on claims its file does not hold --------------------

namespace {

// A hand-made 16-bit grey image (read by the region reader) of width x
// height in tiles of tileWidth x tileLength, or in one strip when
// tileWidth is 0, whose one tile or strip is 256 bytes of zeros.
std::string regionClaim(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileLength) {
  std::vector<TiffEntry> entries = {
      {256, TIFF_TYPE_LONG, 1, width},
      {257, TIFF_TYPE_LONG, 1, height},
      {258, TIFF_TYPE_SHORT, 1, 16},
      {259, TIFF_TYPE_SHORT, 1, 1},
      {262, TIFF_TYPE_SHORT, 1, 1},
      {277, TIFF_TYPE_SHORT, 1, 1},
  };
  uint32_t payload = classicTiffPayloadOffset(entries.size() + 3);
  if (tileWidth == 0) {
    entries.push_back({273, TIFF_TYPE_LONG, 1, payload});
    entries.push_back({278, TIFF_TYPE_LONG, 1, height});
    entries.push_back({279, TIFF_TYPE_LONG, 1, 256});
  } else {
    entries.push_back({322, TIFF_TYPE_LONG, 1, tileWidth});
    entries.push_back({323, TIFF_TYPE_LONG, 1, tileLength});
    entries.push_back({324, TIFF_TYPE_LONG, 1, payload});
    entries.push_back({325, TIFF_TYPE_LONG, 1, 256});
  }
  return buildClassicTiff(entries, std::string(256, '\0'));
}

}  // namespace

// Sizes beyond the region reader's limits are not recognised; sizes within
// them that the file cannot fill end the load with a code after at most
// the rows the file holds, without allocating for more than the limits.
TEST_F(TiffFailureTest, RegionClaimsBeyondTheFileEndBounded) {
  struct Claim {
    const char* name;
    std::string bytes;
    int32_t probe;
  } claims[] = {
      {"tile of 65536 x 65536 for 16 x 16", regionClaim(16, 16, 65536, 65536), RES_NOT_RECOGNIZED},
      {"tile of 528 x 16 for 16 x 16", regionClaim(16, 16, 528, 16), RES_NOT_RECOGNIZED},
      {"tile of 512 x 512 for 16 x 16", regionClaim(16, 16, 512, 512), RES_SUCCESS},
      {"tile of 2048 x 2064 for 2048 x 2048", regionClaim(2048, 2048, 2048, 2064), RES_NOT_RECOGNIZED},
      {"tile of 2048 x 2048 for 2048 x 2041", regionClaim(2048, 2041, 2048, 2048), RES_SUCCESS},
      {"2048 x 2049 pixels", regionClaim(2048, 2049, 0, 0), RES_NOT_RECOGNIZED},
      {"2048 x 2048 pixels in one strip", regionClaim(2048, 2048, 0, 0), RES_SUCCESS},
      {"2048 x 2048 pixels in one tile row", regionClaim(2048, 2048, 16, 16), RES_SUCCESS},
  };
  for (const Claim& claim : claims) {
    SCOPED_TRACE(claim.name);
    std::string path = testPath("claim.tif");
    writeBytes(path, claim.bytes);
    unsigned char info[IMAGE_INFO_SIZE] = {};
    EXPECT_EQ(hostProbe(&filter, path.c_str(), info), claim.probe);
    int32_t rows = -1;
    int32_t load = loadAnyway(path, &rows);
    if (claim.probe == RES_SUCCESS) {
      EXPECT_NE(load, RES_SUCCESS);
      EXPECT_LE(rows, 16);
    } else {
      EXPECT_EQ(load, ERR_FORMAT);
    }
  }
}

// Every byte of small tiled, planar, JPEG and CCITT files flipped in turn:
// whatever libtiff makes of it, the region reader answers with a code,
// prints nothing and leaves nothing behind.
TEST_F(TiffFailureTest, FlippedBytesNeverBreakTheRegionReader) {
  const char* files[] = {"rgb-jpeg-tiled.tif", "bilevel-g4-tiled.tif", "rgb-planar-lzw-tiled.tif", "grey12.tif"};
  ::testing::internal::CaptureStderr();
  for (const char* file : files) {
    SCOPED_TRACE(file);
    std::string whole = readBytes(std::string(TIFF_FIXTURE_DIR) + "/" + file);
    ASSERT_FALSE(whole.empty());
    for (size_t at = 0; at < whole.size(); at += (at < 512 ? 1 : 7)) {
      SCOPED_TRACE(at);
      for (unsigned char mask : {0x01, 0xFF}) {
        std::string bytes = whole;
        bytes[at] = char(bytes[at] ^ mask);
        std::string path = testPath("flipped.tif");
        writeBytes(path, bytes);
        loadAnyway(path, nullptr);
      }
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

namespace {

// A hand-made 16 x 32 16-bit grey image (the region reader's) in two
// strips of 16 rows, or two 16 x 16 tiles, of 512 bytes each, the second
// stored `secondAt` bytes after the first.
std::string twoRegions(bool tiled, uint32_t secondAt) {
  std::vector<TiffEntry> entries = {
      {256, TIFF_TYPE_LONG, 1, 16}, {257, TIFF_TYPE_LONG, 1, 32}, {258, TIFF_TYPE_SHORT, 1, 16},
      {259, TIFF_TYPE_SHORT, 1, 1}, {262, TIFF_TYPE_SHORT, 1, 1}, {277, TIFF_TYPE_SHORT, 1, 1},
  };
  if (tiled) {
    entries.push_back({322, TIFF_TYPE_LONG, 1, 16});
    entries.push_back({323, TIFF_TYPE_LONG, 1, 16});
    entries.push_back({324, TIFF_TYPE_LONG, 2, 0});
    entries.push_back({325, TIFF_TYPE_LONG, 2, 0});
  } else {
    entries.push_back({273, TIFF_TYPE_LONG, 2, 0});
    entries.push_back({278, TIFF_TYPE_LONG, 1, 16});
    entries.push_back({279, TIFF_TYPE_LONG, 2, 0});
  }
  uint32_t payload = classicTiffPayloadOffset(entries.size());
  uint32_t data = payload + 16;
  std::string bytes;
  auto put32 = [&bytes](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes += char((value >> shift) & 0xFF);
  };
  put32(data);
  put32(data + secondAt);
  put32(512);
  put32(512);
  for (TiffEntry& entry : entries) {
    if (entry.count == 2) entry.value = (entry.tag == 273 || entry.tag == 324) ? payload : payload + 8;
  }
  bytes += std::string(secondAt + 512, '\x40');
  return buildClassicTiff(entries, bytes);
}

}  // namespace

// Strips or tiles that share or overlap their stored bytes would make a
// small file decode the same bytes again and again: the region reader
// refuses them, as the scanline reader does.
TEST_F(TiffFailureTest, RegionsThatShareTheirBytesAreRefused) {
  for (bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiles" : "strips");
    struct Placement {
      uint32_t secondAt;
      bool recognised;
    } placements[] = {{0, false}, {511, false}, {512, true}};
    for (const Placement& placement : placements) {
      SCOPED_TRACE(placement.secondAt);
      std::string path = testPath("shared.tif");
      writeBytes(path, twoRegions(tiled, placement.secondAt));
      if (placement.recognised) {
        int32_t rows = 0;
        EXPECT_EQ(loadAnyway(path, &rows), RES_SUCCESS);
        EXPECT_EQ(rows, 32);
      } else {
        expectRejected(path, RES_NOT_RECOGNIZED, ERR_FORMAT);
      }
    }
  }
}
