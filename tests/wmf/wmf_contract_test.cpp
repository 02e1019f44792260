// The filter contract of fltLoad and fltInfo: row flags and refusal, the
// bitmap and palette set-up, the probe's handle, and every kernel failure
// ending cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "interface/codes.h"
#include "kernel/kernel_services.h"
#include "tests/support/fault_sweep.h"
#include "tests/wmf/wmf_test_support.h"
#include "toolkit/kernel/kernel_host.h"

using namespace wmf_fixture;

namespace {

struct Refusal {
  int32_t refuseAt;
  int32_t value;
  int32_t delivered;
};

int32_t refuseRow(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                  int32_t flags) {
  Refusal* refusal = static_cast<Refusal*>(context);
  refusal->delivered++;
  return rowIndex == refusal->refuseAt ? refusal->value : 1;
}

}  // namespace

// Rows arrive top-down with flags 3, plus 4 on the first and 8 on the
// last; a single row gets 15.
TEST_F(WmfFilterTest, RowsArriveTopDownWithTheirFlags) {
  for (int height : {1, 2, 5}) {
    SCOPED_TRACE(height);
    LoadOutcome loaded;
    loadBytes(buildWmf(bandedPicture(patternImage(6, height, 8), 1, false)), &loaded);
    ASSERT_EQ(loaded.result, RES_SUCCESS);
    ASSERT_EQ(int(loaded.rowFlags.size()), height);
    for (int y = 0; y < height; y++) {
      int32_t want = 3 | (y == 0 ? 4 : 0) | (y == height - 1 ? 8 : 0);
      EXPECT_EQ(loaded.rowIndices[size_t(y)], y);
      EXPECT_EQ(loaded.rowFlags[size_t(y)], want) << "row " << y;
    }
  }
}

// A refused row ends the load with the callback's value; later rows are
// not delivered and nothing is left behind.
TEST_F(WmfFilterTest, RefusedRowEndsTheLoadWithItsValue) {
  std::string path = writeFile(buildWmf(bandedPicture(patternImage(8, 6, 24), 2, false)));
  for (int32_t value : {0, -3, 77}) {
    Refusal refusal = {2, value, 0};
    HostLoadOptions options = {0, 1, refuseRow, &refusal};
    LoadOutcome loaded;
    load(path, &loaded, &options);
    EXPECT_EQ(loaded.result, value);
    EXPECT_EQ(refusal.delivered, 3);
  }
}

// The bitmap is set up as the toolkit's loaders do: storage from the
// kernel, the palette in the bitmap's count and handle, row order 0, and
// the order setting kept only when it is 0 or 1.
TEST_F(WmfFilterTest, SetsUpBitmapAndPalette) {
  Image image = patternImage(7, 5, 4);
  std::string path = writeFile(buildWmf(bandedPicture(image, 1, false)));
  for (int32_t orderSetting : {0, 1, 2, -1}) {
    SCOPED_TRACE(orderSetting);
    unsigned char prepared[BITMAP_RECORD_SIZE];
    hostBitmapClear(prepared);
    recordSet32(prepared, BitmapField::rowOrder, ROW_ORDER_BOTTOM_UP);
    recordSet32(prepared, BitmapField::orderSetting, orderSetting);
    LoadOutcome loaded;
    load(path, &loaded, nullptr, prepared);
    ASSERT_EQ(loaded.result, RES_SUCCESS);
    EXPECT_EQ(recordGet32(loaded.bitmap, BitmapField::rowOrder), 0);
    EXPECT_EQ(recordGet32(loaded.bitmap, BitmapField::orderSetting), orderSetting == 1 ? 1 : 0);
    EXPECT_EQ(recordGet32(loaded.bitmap, BitmapField::paletteCount), 16);
    int32_t count = 0;
    const unsigned char* entries = KernelPaletteEntries(recordGet32(loaded.bitmap, BitmapField::paletteHandle), &count);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(count, 16);
    for (int k = 0; k < 16; k++) {
      uint32_t want = image.palette[size_t(k)];
      EXPECT_EQ(entries[4 * k], want & 0xFF);
      EXPECT_EQ(entries[4 * k + 1], (want >> 8) & 0xFF);
      EXPECT_EQ(entries[4 * k + 2], (want >> 16) & 0xFF);
      EXPECT_EQ(entries[4 * k + 3], 0);
    }
    expectImage(&loaded, image);
  }
}

// A bitmap the host prepared itself (flags bit 0) keeps its storage, even
// when it is wider than the image (the host then copies its own, longer
// rows out of the row buffer); a palette count the host left above 256 is
// held to 256.
TEST_F(WmfFilterTest, PreparedBitmapKeepsItsStorage) {
  Image image = patternImage(9, 4, 24);
  unsigned char prepared[BITMAP_RECORD_SIZE];
  hostBitmapClear(prepared);
  ASSERT_EQ(hostBitmapCreate(prepared, 40, 4, 32), 1);
  void* storage = recordGetPointer<void*>(prepared, BitmapField::pixels);
  recordSet32(prepared, BitmapField::flags, BITMAP_FLAG_PREPARED);
  recordSet32(prepared, BitmapField::paletteCount, 300);
  LoadOutcome loaded;
  load(writeFile(buildWmf(bandedPicture(image, 1, false))), &loaded, nullptr, prepared);
  ASSERT_EQ(loaded.result, RES_SUCCESS);
  EXPECT_EQ(recordGetPointer<void*>(loaded.bitmap, BitmapField::pixels), storage);
  EXPECT_EQ(loaded.width(), 40);
  EXPECT_EQ(recordGet32(loaded.bitmap, BitmapField::paletteCount), 256);
  for (int y = 0; y < 4; y++) {
    const unsigned char* row = hostBitmapRow(loaded.bitmap, y);
    for (int x = 0; x < 9; x++) EXPECT_EQ(rowColour(row, 24, nullptr, 0, x), image.colourAt(x, y)) << x << "," << y;
  }
}

// The probe rewinds the host's handle itself, whatever its position, and
// leaves it open.
TEST_F(WmfFilterTest, ProbeRewindsAndKeepsTheHostHandle) {
  std::string path = writeFile(buildWmf(bandedPicture(patternImage(5, 5, 1), 1, true)));
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  KernelSeek(handle, 17, KERNEL_SEEK_SET);
  unsigned char info[IMAGE_INFO_SIZE] = {};
  unsigned char request[PROBE_REQUEST_SIZE] = {};
  recordSet32(request, ProbeRequestField::handle, handle);
  recordSetPointer<void*>(request, ProbeRequestField::imageInfo, info);
  EXPECT_EQ(filter_.info(request), RES_SUCCESS);
  EXPECT_EQ(recordGet32(info, ImageInfoField::width), 5);
  EXPECT_EQ(KernelTestOpenHandles(), 1);
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_SET), 0);
  KernelClose(handle);
}

// A file that cannot be opened, or a request without bitmap or callback,
// fails with a clear code.
TEST_F(WmfFilterTest, LoadOfMissingFileOrIncompleteRequestFails) {
  LoadOutcome missing;
  load(testFolder() + "/absent.wmf", &missing);
  EXPECT_EQ(missing.result, ERR_FILE_OPEN);

  std::string path = writeFile(buildWmf(bandedPicture(patternImage(4, 4, 8), 1, false)));
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[LOAD_REQUEST_SIZE];
  HostLoadState state = {&filter_, nullptr, 0, 0};
  hostBitmapClear(bitmap);
  hostBuildLoadRequest(request, path.c_str(), bitmap, &state);
  recordSetPointer<RowCallback>(request, LoadRequestField::rowCallback, nullptr);
  EXPECT_EQ(filter_.load(request), ERR_FORMAT);
  hostBuildLoadRequest(request, path.c_str(), nullptr, &state);
  EXPECT_EQ(filter_.load(request), ERR_FORMAT);
  EXPECT_EQ(filter_.info(nullptr), RES_NOT_RECOGNIZED);
  EXPECT_EQ(filter_.load(nullptr), ERR_FORMAT);
  EXPECT_KERNEL_CLEAN();
}

// Fails the n-th allocation, open, read or seek for n = 1, 2, ... until a
// run goes through untouched: each run ends with its operation's failure
// code (or success when the fault struck nothing the result depends on)
// and leaves nothing behind. RLE bands make the paint allocate too.
TEST_F(WmfFilterTest, EveryKernelFailureEndsCleanly) {
  Image image = patternImage(16, 12, 8);
  std::string path = writeFile(buildWmf(bandedPicture(image, 3, false, COMPRESSION_RLE8)));
  struct Sweep {
    const char* name;
    int32_t operation;
    int32_t shortCount;
    int32_t probeFailure;
    int32_t loadFailure;
  } sweeps[] = {
      {"allocate", KERNEL_TEST_ALLOCATE, -1, ERR_NO_MEMORY, ERR_NO_MEMORY},
      {"open", KERNEL_TEST_OPEN, -1, ERR_FILE_OPEN, ERR_FILE_OPEN},
      {"read", KERNEL_TEST_READ, -1, RES_NOT_RECOGNIZED, ERR_FILE_READ},
      {"short read", KERNEL_TEST_READ, 3, RES_NOT_RECOGNIZED, ERR_FILE_READ},
      {"seek", KERNEL_TEST_SEEK, -1, RES_NOT_RECOGNIZED, ERR_FILE_READ},
  };
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.name);
    int32_t probed = 0;
    runFaultSweep(
        {sweep.operation, sweep.shortCount, 49}, [] {},
        [&] {
          unsigned char info[IMAGE_INFO_SIZE] = {};
          probed = hostProbe(&filter_, path.c_str(), info);
        },
        [&](int32_t, bool struck) {
          SCOPED_TRACE("probe");
          EXPECT_KERNEL_CLEAN();
          if (struck) EXPECT_TRUE(probed == sweep.probeFailure || probed == RES_SUCCESS) << probed;
          else EXPECT_EQ(probed, RES_SUCCESS);
        });

    // A fresh outcome for every run; the last run's bitmap goes with it.
    std::unique_ptr<LoadOutcome> loaded;
    runFaultSweep(
        {sweep.operation, sweep.shortCount, 49}, [&] { loaded = std::make_unique<LoadOutcome>(); },
        [&] { load(path, loaded.get()); },
        [&](int32_t, bool struck) {
          SCOPED_TRACE("load");
          if (struck) {
            EXPECT_TRUE(loaded->result == sweep.loadFailure || loaded->result == RES_SUCCESS) << loaded->result;
          } else {
            ASSERT_EQ(loaded->result, RES_SUCCESS);
            expectImage(loaded.get(), image);
          }
        });
  }
}
