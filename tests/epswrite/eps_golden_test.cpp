// The writer's output for a tiny grey image against a file derived by hand,
// byte for byte: directly, and through the module loaded as a host loads it.
#include <gtest/gtest.h>

#include <cstring>

#include "epswrite/eps_writer.h"
#include "interface/codes.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

const std::string GOLDEN_DIR = EPS_GOLDEN_DIR;

// Reads the binary PGM "P5\n<w> <h>\n255\n" + pixels of the fixture into a
// top-down 8-bit host bitmap without palette (grey value = sample).
void loadTinyPgm(unsigned char* bitmap) {
  std::string pgm = readBytes(GOLDEN_DIR + "/tiny.pgm");
  const std::string header = "P5\n3 2\n255\n";
  ASSERT_EQ(pgm.compare(0, header.size(), header), 0);
  ASSERT_EQ(pgm.size(), header.size() + 6);
  hostBitmapClear(bitmap);
  ASSERT_EQ(hostBitmapCreate(bitmap, 3, 2, 8), 1);
  for (int32_t r = 0; r < 2; r++) std::memcpy(hostBitmapRow(bitmap, r), pgm.data() + header.size() + 3 * r, 3);
}

TEST(EpsGolden, TinyGreyDirect) {
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[SAVE_REQUEST_SIZE];
  loadTinyPgm(bitmap);
  std::string path = testPath("tiny.eps");
  hostBuildSaveRequest(request, path.c_str(), bitmap, 8);
  EXPECT_EQ(writeEps(request), RES_SUCCESS);
  EXPECT_EQ(readBytes(path), readBytes(GOLDEN_DIR + "/tiny.eps"));
  hostBitmapRelease(bitmap);
  EXPECT_KERNEL_CLEAN();
  EXPECT_EQ(KernelTestLiveHostObjects(), 0);
}

// The same through dlopen of KVXEPSFM.DLL and its fltSave, and the same
// again from a bottom-up copy of the image.
TEST(EpsGolden, TinyGreyThroughLoadedModule) {
  HostFilter filter;
  ASSERT_EQ(hostOpenFilter(nullptr, &filter), 1) << hostDefaultModulePath();
  ASSERT_NE(filter.save, nullptr);
  int32_t allocationsBefore = KernelTestLiveAllocations();
  int32_t handlesBefore = KernelTestOpenHandles();

  unsigned char bitmap[BITMAP_RECORD_SIZE];
  loadTinyPgm(bitmap);
  std::string path = testPath("tiny.eps");
  EXPECT_EQ(hostSave(&filter, path.c_str(), bitmap), RES_SUCCESS);
  EXPECT_EQ(readBytes(path), readBytes(GOLDEN_DIR + "/tiny.eps"));

  unsigned char bottomUp[BITMAP_RECORD_SIZE];
  hostBitmapClear(bottomUp);
  ASSERT_EQ(hostBitmapCreate(bottomUp, 3, 2, 8), 1);
  recordSet32(bottomUp, BitmapField::rowOrder, ROW_ORDER_BOTTOM_UP);
  for (int32_t r = 0; r < 2; r++) std::memcpy(hostBitmapRow(bottomUp, r), hostBitmapRow(bitmap, r), 3);
  path = testPath("tiny-bottom-up.eps");
  EXPECT_EQ(hostSave(&filter, path.c_str(), bottomUp), RES_SUCCESS);
  EXPECT_EQ(readBytes(path), readBytes(GOLDEN_DIR + "/tiny.eps"));

  EXPECT_EQ(KernelTestLiveAllocations(), allocationsBefore);
  EXPECT_EQ(KernelTestOpenHandles(), handlesBefore);
  hostBitmapRelease(bottomUp);
  hostBitmapRelease(bitmap);
  hostCloseFilter(&filter);
}

}  // namespace
