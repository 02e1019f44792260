// Host-side helpers of the WMF filter tests.
#include "tests/wmf/wmf_test_support.h"

#include <cstring>

#include "interface/codes.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

// Keeps the flags and index of every row the filter delivers.
int32_t recordRow(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                  int32_t flags) {
  LoadOutcome* outcome = static_cast<LoadOutcome*>(context);
  outcome->rowFlags.push_back(flags);
  outcome->rowIndices.push_back(rowIndex);
  return 1;
}

}  // namespace

uint32_t LoadOutcome::colourAt(int x, int y) {
  int32_t paletteCount = 0;
  const unsigned char* palette = KernelPaletteEntries(recordGet32(bitmap, BitmapField::paletteHandle), &paletteCount);
  const unsigned char* row = hostBitmapRow(bitmap, y);
  if (row == nullptr) return 0xFE000000u;
  return wmf_fixture::rowColour(row, bitsPerPixel(), palette, paletteCount, x);
}

void WmfFilterTest::SetUp() {
  char path[4096];
  hostPathBesideExecutable("KVXWMFFM.DLL", path, sizeof(path));
  ASSERT_EQ(hostOpenFilter(path, &filter_), 1) << "cannot load " << path;
  KernelTestClearFaults();
}

void WmfFilterTest::TearDown() {
  KernelTestClearFaults();
  hostCloseFilter(&filter_);
  EXPECT_KERNEL_CLEAN();
  EXPECT_EQ(KernelTestLiveHostObjects(), 0) << "bitmaps or palettes left";
}

std::string WmfFilterTest::writeFile(const std::string& bytes, const std::string& name) {
  std::string path = testPath(name);
  writeBytes(path, bytes);
  return path;
}

ProbeOutcome WmfFilterTest::probe(const std::string& path) {
  unsigned char info[IMAGE_INFO_SIZE] = {};
  ProbeOutcome outcome;
  outcome.result = hostProbe(&filter_, path.c_str(), info);
  outcome.format = recordGet32(info, ImageInfoField::format);
  outcome.width = recordGet32(info, ImageInfoField::width);
  outcome.height = recordGet32(info, ImageInfoField::height);
  outcome.bitsPerPixel = recordGet32(info, ImageInfoField::bitsPerPixel);
  outcome.imageSize = uint32_t(recordGet32(info, ImageInfoField::imageSize));
  outcome.compression.assign(reinterpret_cast<const char*>(info + ImageInfoField::compression));
  EXPECT_KERNEL_CLEAN();
  return outcome;
}

void WmfFilterTest::load(const std::string& path, LoadOutcome* outcome, const HostLoadOptions* options,
                         unsigned char* preparedBitmap) {
  HostLoadOptions recording = {0, 1, recordRow, outcome};
  if (options == nullptr) options = &recording;
  hostBitmapClear(outcome->bitmap);
  if (preparedBitmap != nullptr) std::memcpy(outcome->bitmap, preparedBitmap, BITMAP_RECORD_SIZE);
  outcome->result = hostLoad(&filter_, path.c_str(), outcome->bitmap, options);
  EXPECT_KERNEL_CLEAN();
}

void expectImage(LoadOutcome* loaded, const wmf_fixture::Image& expected) {
  ASSERT_EQ(loaded->width(), expected.width);
  ASSERT_EQ(loaded->height(), expected.height);
  int mismatches = 0;
  for (int y = 0; y < expected.height; y++) {
    for (int x = 0; x < expected.width; x++) {
      uint32_t got = loaded->colourAt(x, y);
      uint32_t want = expected.colourAt(x, y);
      if (got != want && ++mismatches <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got << ", want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

void expectFilled(LoadOutcome* loaded, int x0, int y0, int x1, int y1, uint32_t colour) {
  int mismatches = 0;
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      uint32_t got = loaded->colourAt(x, y);
      if (got != colour && ++mismatches <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got << ", want " << colour;
    }
  }
  EXPECT_EQ(mismatches, 0);
}
