// A TIFF preview inside a DOS EPS file, probed and loaded through the EPS
// module: the sibling sees only its section, through the kernel's
// redirected open, seek and close.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

#include "interface/codes.h"
#include "tests/support/test_files.h"
#include "tests/tiff/tiff_test_support.h"

namespace {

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

}  // namespace
