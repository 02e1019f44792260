// A TIFF preview inside a DOS EPS file, probed and loaded through the EPS
// module: the sibling sees only its section, through the kernel's
// redirected open, seek and close.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "tests/support/test_files.h"
#include "tests/tiff/tiff_test_support.h"

namespace {

// An 8-bit grey image of zeros in one LZW strip: a few kilobytes hold
// millions of pixels.
std::string zeroGreyTiff(uint32_t width, uint32_t height) {
  std::string path = testPath("zeros.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return std::string();
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  std::vector<unsigned char> zeros(size_t(TIFFStripSize(tiff)), 0);
  bool written = true;
  for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff) && written; strip++)
    written = TIFFWriteEncodedStrip(tiff, strip, zeros.data(), tmsize_t(zeros.size())) >= 0;
  TIFFClose(tiff);
  return written ? readBytes(path) : std::string();
}

class TiffPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    ASSERT_EQ(hostOpenFilter(hostDefaultModulePath(), &epsModule), 1);
    allocationsWhileLoaded = KernelTestLiveAllocations();
  }
  void TearDown() override {
    hostCloseFilter(&epsModule);
    EXPECT_KERNEL_CLEAN();
  }

  // The module keeps the attaching thread's section block while loaded;
  // each call must leave exactly that behind.
  void expectCallLeftNothing() {
    EXPECT_EQ(KernelTestLiveAllocations(), allocationsWhileLoaded) << "leaked allocations";
    EXPECT_EQ(KernelTestOpenHandles(), 0) << "leaked handles";
  }

  HostFilter epsModule;
  int32_t allocationsWhileLoaded = 0;
};

// The PostScript section before the preview has an odd length, so the
// preview starts at an offset no TIFF reader would guess; bytes after the
// section are not part of it.
TEST_F(TiffPreviewTest, EmbeddedTiffIsProbedAndLoadedThroughTheEpsModule) {
  const std::string postscript =
      "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 17 9\r\n%%EndComments\r\nshowpage\r\n%%EOF\r\n ";
  const TiffFixture fixtures[] = {
      {TIFF_FIXTURE_GREY8, COMPRESSION_LZW, 17, 9, 4},
      {TIFF_FIXTURE_BILEVEL_MIN_IS_WHITE, COMPRESSION_PACKBITS, 17, 9, 0},
      {TIFF_FIXTURE_RGB24, COMPRESSION_NONE, 17, 9, 3},
  };
  for (const TiffFixture& fixture : fixtures) {
    SCOPED_TRACE(tiffFixtureName(fixture));
    std::string tiff = tiffFixtureBytes(fixture);
    ASSERT_FALSE(tiff.empty());
    std::string path = testPath(tiffFixtureName(fixture) + ".eps");
    writeBytes(path, dosEpsWithTiffPreview(postscript, tiff) + std::string(100, '\xEE'));

    unsigned char info[IMAGE_INFO_SIZE] = {};
    ASSERT_EQ(hostProbe(&epsModule, path.c_str(), info), RES_SUCCESS);
    EXPECT_EQ(recordGet32(info, ImageInfoField::format), FMT_EPS_TIFF_PREVIEW);
    EXPECT_EQ(recordGet32(info, ImageInfoField::width), fixture.width);
    EXPECT_EQ(recordGet32(info, ImageInfoField::height), fixture.height);
    EXPECT_EQ(recordGet32(info, ImageInfoField::bitsPerPixel), tiffFixtureBitsPerPixel(fixture.kind));
    expectCallLeftNothing();

    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    RowRecord record;
    HostLoadOptions options = recordingOptions(&record);
    ASSERT_EQ(hostLoad(&epsModule, path.c_str(), bitmap, &options), RES_SUCCESS);
    expectBitmapHoldsFixture(bitmap, fixture);
    expectRowFlags(record, fixture.height);
    hostBitmapRelease(bitmap);
    expectCallLeftNothing();
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }
}

// A preview section that is not a TIFF the sibling can read: the EPS
// module does not recognise the file, and nothing stays open.
TEST_F(TiffPreviewTest, UnreadablePreviewIsNotRecognised) {
  std::string path = testPath("broken-preview.eps");
  writeBytes(path, dosEpsWithTiffPreview("%!PS-Adobe-3.0 EPSF-3.0\r\n", std::string("II*\0garbage", 11)));
  unsigned char info[IMAGE_INFO_SIZE] = {};
  EXPECT_EQ(hostProbe(&epsModule, path.c_str(), info), RES_NOT_RECOGNIZED);
  expectCallLeftNothing();
}

// A preview is bounded by what its section holds, not by a fixed size: a
// 4000 x 4000 preview whose section holds its pixels is read whole (LZW
// and PackBits at a real image's ratio too, past the floor), while the same size squeezed
// from a few kilobytes of LZW zeros, or claimed by a tiny file, is not
// recognised. A small file still gets the floor of 2048 x 2048.
TEST_F(TiffPreviewTest, PreviewSizeIsBoundedByWhatTheSectionHolds) {
  struct SizeCase {
    const char* name;
    std::string tiff;
    int32_t probeResult;
  } cases[] = {
      {"4000 x 4000 uncompressed", tiffFixtureBytes({TIFF_FIXTURE_GREY8, COMPRESSION_NONE, 4000, 4000, 64}),
       RES_SUCCESS},
      {"2500 x 2500 RGB in LZW", tiffFixtureBytes({TIFF_FIXTURE_RGB24, COMPRESSION_LZW, 2500, 2500, 16}), RES_SUCCESS},
      {"4000 x 4000 palette in PackBits",
       tiffFixtureBytes({TIFF_FIXTURE_PALETTE8, COMPRESSION_PACKBITS, 4000, 4000, 16}), RES_SUCCESS},
      {"2048 x 2048 zeros in LZW (the floor)", zeroGreyTiff(2048, 2048), RES_SUCCESS},
      {"3000 x 3000 zeros in LZW", zeroGreyTiff(3000, 3000), RES_NOT_RECOGNIZED},
      {"4000 x 4000 claimed by a tiny file", handMadeGrey8Tiff(4000, 4000).substr(0, 200), RES_NOT_RECOGNIZED},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.tiff.empty());
    std::string path = testPath("sized.eps");
    writeBytes(path, dosEpsWithTiffPreview("%!PS-Adobe-3.0 EPSF-3.0\r\n", c.tiff));
    unsigned char info[IMAGE_INFO_SIZE] = {};
    ASSERT_EQ(hostProbe(&epsModule, path.c_str(), info), c.probeResult);
    expectCallLeftNothing();
    if (c.probeResult != RES_SUCCESS) continue;
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    RowRecord record;
    HostLoadOptions options = recordingOptions(&record);
    EXPECT_EQ(hostLoad(&epsModule, path.c_str(), bitmap, &options), RES_SUCCESS);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::height), recordGet32(info, ImageInfoField::height));
    expectRowFlags(record, recordGet32(info, ImageInfoField::height));
    hostBitmapRelease(bitmap);
    expectCallLeftNothing();
  }
}

}  // namespace
