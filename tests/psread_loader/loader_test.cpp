// The load dispatch and the hexadecimal raster loader, driven directly
// with hand-built LoadRequests and small InfoCallback and RowCallback
// doubles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dispatch/load_dispatch.h"
#include "dispatch/probe_dispatch.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/fixtures/eps_fixtures.h"
#include "tests/support/test_files.h"

using namespace eps_fixtures;

namespace {

// ---- Test doubles ----------------------------------------------------------

// What the RowCallback double saw. Its address travels as the first
// RowCallback value; the last value is a fixed marker.
struct RowLog {
  size_t bytesPerRow = 0;          // bytes of each row to keep
  size_t zeroTailUpTo = 0;         // the row buffer must be zero from bytesPerRow up to here
  int32_t refuseAtRow = -1;        // row whose call answers refusalValue
  int32_t refusalValue = 0;
  std::vector<std::string> rows;
  std::vector<int32_t> flags;
  std::vector<int32_t> indices;
  bool argumentsRight = true;      // row count 1, the marker, the bitmap of the request
  bool tailZero = true;
  void* expectedBitmap = nullptr;
};

constexpr int32_t LAST_VALUE_MARKER = 0x5A5A1234;

int32_t FLT_CALL recordRow(RowCallbackValue firstValue, void* bitmap, unsigned char* row, int32_t flags,
                           int32_t rowIndex, int32_t rowCount, RowCallbackValue lastValue) {
  RowLog* log = reinterpret_cast<RowLog*>(firstValue);
  if (rowCount != 1 || lastValue != LAST_VALUE_MARKER || bitmap != log->expectedBitmap) log->argumentsRight = false;
  log->rows.emplace_back(reinterpret_cast<const char*>(row), log->bytesPerRow);
  for (size_t index = log->bytesPerRow; index < log->zeroTailUpTo; index++) {
    if (row[index] != 0) log->tailZero = false;
  }
  log->flags.push_back(flags);
  log->indices.push_back(rowIndex);
  return rowIndex == log->refuseAtRow ? log->refusalValue : 1;
}

// InfoCallback doubles. The probing one does what a host does: opens the
// file and probes it. The canned one reports a fixed result and format
// without touching the file, so the loader's own probe is the only one.
int32_t cannedInfoResult = 1;
int32_t cannedInfoFormat = FMT_EPS_RASTER;

int32_t FLT_CALL cannedInfo(const char* fileName, void* imageInfo, int32_t reserved1, int32_t reserved2) {
  recordSet32(imageInfo, ImageInfoField::format, cannedInfoFormat);
  return cannedInfoResult;
}

int32_t FLT_CALL probingInfo(const char* fileName, void* imageInfo, int32_t reserved1, int32_t reserved2) {
  int32_t result = ERR_FILE_OPEN;
  int32_t handle = KernelOpen(fileName, 0x8000, 0x100);
  if (handle >= 0) {
    unsigned char request[PROBE_REQUEST_SIZE] = {};
    recordSet32(request, ProbeRequestField::handle, handle);
    recordSetPointer(request, ProbeRequestField::imageInfo, imageInfo);
    result = probeFile(request);
    KernelClose(handle);
  }
  return result;
}

// ---- Fixture ---------------------------------------------------------------

class RasterLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    cannedInfoResult = 1;
    cannedInfoFormat = FMT_EPS_RASTER;
    std::memset(bitmap, 0, sizeof bitmap);
    path = testPath("load.eps");
    buildRequest(probingInfo, 4096);
  }
  void TearDown() override {
    KernelTestClearFaults();
    KernelReleaseBitmap(bitmap);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }

  void buildRequest(InfoCallback info, int32_t readBufferSize) {
    std::memset(request, 0, sizeof request);
    recordSetPointer(request, LoadRequestField::fileName, path.c_str());
    recordSetPointer(request, LoadRequestField::bitmap, static_cast<void*>(bitmap));
    recordSetPointer(request, LoadRequestField::rowCallback, &recordRow);
    recordSetRowValue(request, LoadRequestField::rowCallbackLast, LAST_VALUE_MARKER);
    recordSetPointer(request, LoadRequestField::infoCallback, info);
    recordSet32(request, LoadRequestField::readBufferSize, readBufferSize);
    recordSetRowValue(request, LoadRequestField::rowCallbackFirst, intptr_t(&log));
    log.expectedBitmap = bitmap;
  }

  // Writes `file` and loads it, keeping `bytesPerRow` bytes of each row.
  int32_t load(const std::string& file, size_t bytesPerRow) {
    writeBytes(path, file);
    log.bytesPerRow = bytesPerRow;
    return dispatchLoad(request);
  }

  bool bitmapUntouched() const {
    for (unsigned char byte : bitmap) {
      if (byte != 0) return false;
    }
    return true;
  }

  // The flags every row of a `height`-row load must get, in order.
  static std::vector<int32_t> expectedFlags(int32_t height) {
    std::vector<int32_t> flags;
    for (int32_t row = 0; row < height; row++) {
      flags.push_back(3 | (row == 0 ? 4 : 0) | (row == height - 1 ? 8 : 0));
    }
    return flags;
  }

  std::vector<std::string> palette() const {
    int32_t count = 0;
    const unsigned char* entries = KernelPaletteEntries(recordGet32(bitmap, BitmapField::paletteHandle), &count);
    std::vector<std::string> result;
    for (int32_t index = 0; entries != nullptr && index < count; index++) {
      result.emplace_back(reinterpret_cast<const char*>(entries) + 4 * index, 4);
    }
    return result;
  }

  std::string path;
  unsigned char request[LOAD_REQUEST_SIZE];
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  RowLog log;
};

std::string rasterLine(int width, int height, int bits, const std::string& operatorText = "image") {
  std::string w = std::to_string(width), h = std::to_string(height);
  return w + " " + h + " " + std::to_string(bits) + " [" + w + " 0 0 -" + h + " 0 " + h + "] " + READ_PROCEDURE +
         " " + operatorText + "\r\n";
}

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text += char(value);
  return text;
}

// ---- Round trips ------------------------------------------------------------

// Files shaped as the writer writes them load back row for row, whatever
// the read buffer size: 120-digit lines and the empty line after a row of
// a multiple of 60 bytes are skipped like any other non-digit.
TEST_F(RasterLoader, WriterShapedFilesLoadBack) {
  struct Size {
    int32_t width, height;
  } sizes[] = {{1, 1}, {2, 3}, {59, 2}, {60, 3}, {61, 2}, {100, 50}, {120, 4}, {7, 1}, {300, 1}};
  for (int32_t readBufferSize : {4096, 1, 13}) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " read buffer " +
                   std::to_string(readBufferSize));
      KernelReleaseBitmap(bitmap);
      std::memset(bitmap, 0, sizeof bitmap);
      log = RowLog();
      buildRequest(probingInfo, readBufferSize);
      std::vector<std::string> rows = patternRows(uint32_t(size.width), uint32_t(size.height), uint32_t(size.width));
      ASSERT_EQ(load(writerShapedFile(uint32_t(size.width), uint32_t(size.height), rows), size_t(size.width)),
                RES_SUCCESS);
      EXPECT_EQ(log.rows, rows);
      EXPECT_EQ(log.flags, expectedFlags(size.height));
      ASSERT_EQ(log.indices.size(), size_t(size.height));
      for (int32_t row = 0; row < size.height; row++) EXPECT_EQ(log.indices[size_t(row)], row);
      EXPECT_TRUE(log.argumentsRight);
      EXPECT_EQ(recordGet32(bitmap, BitmapField::width), size.width);
      EXPECT_EQ(recordGet32(bitmap, BitmapField::height), size.height);
      EXPECT_EQ(recordGet32(bitmap, BitmapField::bitsPerPixel), 8);
      EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteCount), 256);
      EXPECT_KERNEL_CLEAN();
    }
  }
}

TEST_F(RasterLoader, DigitsInEitherCaseAndSeparatorsSkipped) {
  std::string file = psFile(rasterLine(5, 1, 8) + "ab\tCD x eF-0\r\n9 \x80\xff" "Aa\r\n");
  ASSERT_EQ(load(file, 5), RES_SUCCESS);
  ASSERT_EQ(log.rows.size(), 1u);
  EXPECT_EQ(log.rows[0], bytes({0xAB, 0xCD, 0xEF, 0x09, 0xAA}));
}

// Each depth gets its bytes per row and its default palette.
TEST_F(RasterLoader, DepthsAndDefaultPalettes) {
  auto grey = [](int level) { return bytes({level, level, level, 0}); };
  struct DepthCase {
    const char* name;
    std::string statement;
    size_t bytesPerRow;
    std::string data;
    std::string row;
    int32_t paletteCount;
  } cases[] = {
      {"1 bit, 10 pixels", rasterLine(10, 1, 1), 2, "FFC0", bytes({0xFF, 0xC0}), 2},
      {"4 bits, 3 pixels", rasterLine(3, 1, 4), 2, "1F20", bytes({0x1F, 0x20}), 16},
      {"8 bits, 2 pixels", rasterLine(2, 1, 8), 2, "7F80", bytes({0x7F, 0x80}), 256},
      {"24 bits", rasterLine(2, 1, 8, "false 3 colorimage"), 6, "010203040506", bytes({1, 2, 3, 4, 5, 6}), 0},
      {"32 bits", rasterLine(2, 1, 32), 8, "0102030405060708", bytes({1, 2, 3, 4, 5, 6, 7, 8}), 0},
  };
  for (const DepthCase& depthCase : cases) {
    SCOPED_TRACE(depthCase.name);
    KernelReleaseBitmap(bitmap);
    std::memset(bitmap, 0, sizeof bitmap);
    log = RowLog();
    buildRequest(probingInfo, 4096);
    ASSERT_EQ(load(psFile(depthCase.statement + depthCase.data + "\r\n"), depthCase.bytesPerRow), RES_SUCCESS);
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(log.rows[0], depthCase.row);
    EXPECT_EQ(log.flags[0], 15);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteCount), depthCase.paletteCount);
    std::vector<std::string> entries = palette();
    ASSERT_EQ(entries.size(), size_t(depthCase.paletteCount));
    if (depthCase.paletteCount == 2) {
      EXPECT_EQ(entries[0], grey(0));
      EXPECT_EQ(entries[1], grey(255));
    }
    if (depthCase.paletteCount == 16) {
      for (int index = 0; index < 16; index++) EXPECT_EQ(entries[size_t(index)], grey(16 * index));
    }
    if (depthCase.paletteCount == 256) {
      for (int index = 0; index < 256; index++) EXPECT_EQ(entries[size_t(index)], grey(index));
    }
    if (depthCase.paletteCount == 0) {
      EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteHandle), 0);
    }
  }
}

// ---- Failures ---------------------------------------------------------------

TEST_F(RasterLoader, InfoCallbackDecidesTheFormat) {
  writeBytes(path, psFile(rasterLine(2, 1, 8) + "0102\r\n"));
  log.bytesPerRow = 2;
  struct InfoCase {
    const char* name;
    int32_t infoResult;
    int32_t format;
    int32_t result;
  } cases[] = {
      {"InfoCallback fails", 0, FMT_EPS_RASTER, ERR_FORMAT},
      {"InfoCallback answers an error", ERR_FILE_OPEN, FMT_EPS_RASTER, ERR_FORMAT},
      {"unknown format code", 1, 5, ERR_FORMAT},
      {"raster", 1, FMT_EPS_RASTER, RES_SUCCESS},
  };
  buildRequest(cannedInfo, 4096);
  for (const InfoCase& infoCase : cases) {
    SCOPED_TRACE(infoCase.name);
    cannedInfoResult = infoCase.infoResult;
    cannedInfoFormat = infoCase.format;
    log.rows.clear();
    EXPECT_EQ(dispatchLoad(request), infoCase.result);
    EXPECT_EQ(log.rows.size(), infoCase.result == RES_SUCCESS ? 1u : 0u);
    EXPECT_KERNEL_CLEAN();
  }
  recordSetPointer(request, LoadRequestField::infoCallback, static_cast<InfoCallback>(nullptr));
  EXPECT_EQ(dispatchLoad(request), ERR_FORMAT);
}

// The loader's failure table, row by row, plus the request's own gaps.
TEST_F(RasterLoader, FailuresCloseTheFileAndFreeTheBuffers) {
  buildRequest(cannedInfo, 4096);

  SCOPED_TRACE("file cannot be opened");
  path = testFolder() + "/missing.eps";
  buildRequest(cannedInfo, 4096);
  EXPECT_EQ(dispatchLoad(request), ERR_FILE_OPEN);
  EXPECT_TRUE(bitmapUntouched());
  EXPECT_KERNEL_CLEAN();

  path = testPath("load.eps");
  buildRequest(cannedInfo, 4096);
  struct FailureCase {
    const char* name;
    std::string file;
    int32_t result;
  } cases[] = {
      {"2 bits per pixel", psFile(rasterLine(4, 1, 2) + "FF\r\n"), ERR_FORMAT},
      {"16 bits per pixel", psFile(rasterLine(4, 1, 16) + "FF\r\n"), ERR_FORMAT},
      {"second probe finds no raster", psFile("hello world\r\n" + std::string(40, 'x') + "\r\n"), ERR_FORMAT},
      {"writer's file without rows", writerShapedFile(4, 0, {}), ERR_FORMAT},
      {"DOS EPS file claimed as raster", std::string("\xC5\xD0\xD3\xC6", 4) + std::string(60, '\0'), ERR_FORMAT},
      {"row beyond any buffer", psFile(rasterLine(1073741825, 1, 32) + "00\r\n"), ERR_NO_MEMORY},
  };
  for (const FailureCase& failureCase : cases) {
    SCOPED_TRACE(failureCase.name);
    log.rows.clear();
    EXPECT_EQ(load(failureCase.file, 0), failureCase.result);
    EXPECT_TRUE(log.rows.empty());
    EXPECT_TRUE(bitmapUntouched());
    EXPECT_KERNEL_CLEAN();
  }

  SCOPED_TRACE("no bitmap or no RowCallback");
  writeBytes(path, psFile(rasterLine(2, 1, 8) + "0102\r\n"));
  recordSetPointer(request, LoadRequestField::rowCallback, static_cast<RowCallback>(nullptr));
  EXPECT_EQ(dispatchLoad(request), ERR_FORMAT);
  buildRequest(cannedInfo, 4096);
  recordSetPointer(request, LoadRequestField::bitmap, static_cast<void*>(nullptr));
  EXPECT_EQ(dispatchLoad(request), ERR_FORMAT);
  EXPECT_TRUE(log.rows.empty());
}

// A row buffer that cannot be addressed (4 x width + 16 beyond 32 bits) is
// refused after the bitmap was set up, like a failed allocation.
TEST_F(RasterLoader, RowBufferBeyondThirtyTwoBitsIsRefused) {
  EXPECT_EQ(load(psFile(rasterLine(2147483647, 1, 8) + "00\r\n"), 0), ERR_NO_MEMORY);
  EXPECT_TRUE(log.rows.empty());
  EXPECT_EQ(recordGet32(bitmap, BitmapField::width), 2147483647);
}

TEST_F(RasterLoader, RefusedRowEndsTheLoadWithItsValue) {
  log.refuseAtRow = 1;
  log.refusalValue = -42;
  std::vector<std::string> rows = patternRows(3, 4);
  EXPECT_EQ(load(writerShapedFile(3, 4, rows), 3), -42);
  ASSERT_EQ(log.rows.size(), 2u);
  EXPECT_EQ(log.rows[0], rows[0]);
  EXPECT_EQ(log.rows[1], rows[1]);
  KernelReleaseBitmap(bitmap);
  log = RowLog();
  buildRequest(probingInfo, 4096);
  log.refuseAtRow = 0;
  log.refusalValue = 2;  // any value other than 1 refuses
  EXPECT_EQ(load(writerShapedFile(3, 4, rows), 3), 2);
  EXPECT_EQ(log.rows.size(), 1u);
}

// Data that ends early: the rows completed before the end are delivered,
// no row is built from stale bytes, and the load says ERR_FILE_READ.
TEST_F(RasterLoader, DataEndingEarlyIsAReadError) {
  struct ShortCase {
    const char* name;
    std::string file;
    size_t rowsDelivered;
  } cases[] = {
      {"one and a half rows of three", psFile(rasterLine(4, 3, 8) + "00112233\r\n4455\r\n"), 1},
      {"half a byte missing", psFile(rasterLine(2, 1, 8) + "ABC"), 0},
      {"no data at all", psFile(rasterLine(2, 1, 8)), 0},
      {"huge height, three bytes", psFile(rasterLine(1, 2147483647, 8) + "AB\n"), 1},
  };
  for (int32_t readBufferSize : {4096, 3}) {
    for (const ShortCase& shortCase : cases) {
      SCOPED_TRACE(std::string(shortCase.name) + ", read buffer " + std::to_string(readBufferSize));
      KernelReleaseBitmap(bitmap);
      std::memset(bitmap, 0, sizeof bitmap);
      log = RowLog();
      buildRequest(probingInfo, readBufferSize);
      EXPECT_EQ(load(shortCase.file, 1), ERR_FILE_READ);
      EXPECT_EQ(log.rows.size(), shortCase.rowsDelivered);
      EXPECT_KERNEL_CLEAN();
    }
  }
}

// Every allocation of the load can fail: each gives ERR_NO_MEMORY, holds
// nothing afterwards and delivers no row; when nothing more is injected the
// load succeeds.
TEST_F(RasterLoader, EveryAllocationFailureIsReported) {
  std::vector<std::string> rows = patternRows(100, 5);
  writeBytes(path, writerShapedFile(100, 5, rows));
  buildRequest(cannedInfo, 4096);
  log.bytesPerRow = 100;
  int32_t result = 0;
  // A first load gives this thread the block that keeps its outcome, so
  // the sweep counts the load's own allocations only.
  ASSERT_EQ(dispatchLoad(request), RES_SUCCESS);
  KernelReleaseBitmap(bitmap);
  int failuresSeen = runFaultSweep(
      {KERNEL_TEST_ALLOCATE, -1, 99}, [&] { log.rows.clear(); }, [&] { result = dispatchLoad(request); },
      [&](int32_t, bool injected) {
        KernelReleaseBitmap(bitmap);
        EXPECT_KERNEL_CLEAN();
        if (!injected) {
          EXPECT_EQ(result, RES_SUCCESS);
          EXPECT_EQ(log.rows, rows);
        } else {
          EXPECT_EQ(result, ERR_NO_MEMORY);
          EXPECT_TRUE(log.rows.empty());
        }
      });
  // The probe's statement buffer and its definition table (entries,
  // hashes, index, one text block for the six definitions), the read
  // buffer and the row buffer.
  EXPECT_EQ(failuresSeen, 7);
}

// A failed read anywhere: in the probe the file is not a raster
// (ERR_FORMAT), in the data it ends early (ERR_FILE_READ); a failed
// read inside the discarded header line only shortens that line.
TEST_F(RasterLoader, EveryReadFailureEndsCleanly) {
  writeBytes(path, psFile("/w 3 def\r\n" + rasterLine(3, 2, 8) + "0A0B0C\r\n0D0E0F\r\n"));
  buildRequest(cannedInfo, 4);
  log.bytesPerRow = 3;
  bool sawFormat = false, sawRead = false;
  int32_t result = 0;
  runFaultSweep(
      {KERNEL_TEST_READ, -1, 999}, [&] { log.rows.clear(); }, [&] { result = dispatchLoad(request); },
      [&](int32_t, bool injected) {
        KernelReleaseBitmap(bitmap);
        EXPECT_KERNEL_CLEAN();
        if (!injected) {
          EXPECT_EQ(result, RES_SUCCESS);
          return;
        }
        if (result == ERR_FORMAT) sawFormat = true;
        if (result == ERR_FILE_READ) sawRead = true;
        if (result == RES_SUCCESS) {
          EXPECT_EQ(log.rows, (std::vector<std::string>{bytes({10, 11, 12}), bytes({13, 14, 15})}));
        } else {
          EXPECT_TRUE(result == ERR_FORMAT || result == ERR_FILE_READ) << result;
        }
      });
  EXPECT_TRUE(sawFormat);
  EXPECT_TRUE(sawRead);
  KernelTestSetFault(KERNEL_TEST_OPEN, 1, 0, -1);
  EXPECT_EQ(dispatchLoad(request), ERR_FILE_OPEN);
}

// ---- The bitmap's own set-up ------------------------------------------------

// A read buffer size below 1 falls back to the default size.
TEST_F(RasterLoader, ReadBufferSizeBelowOneUsesTheDefault) {
  std::vector<std::string> rows = patternRows(70, 3);
  for (int32_t readBufferSize : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(readBufferSize);
    KernelReleaseBitmap(bitmap);
    log = RowLog();
    buildRequest(probingInfo, readBufferSize);
    EXPECT_EQ(load(writerShapedFile(70, 3, rows), 70), RES_SUCCESS);
    EXPECT_EQ(log.rows, rows);
  }
}

// With flags bit 0 the host's own set-up stays: no KernelInitBitmap, only
// palette, row order and order setting are touched. The row buffer covers
// the wider of the two widths and is zero beyond the row.
TEST_F(RasterLoader, PreparedBitmapKeepsItsOwnSetUp) {
  recordSet32(bitmap, BitmapField::width, 20);
  recordSet32(bitmap, BitmapField::height, 9);
  recordSet32(bitmap, BitmapField::bitsPerPixel, 24);
  recordSet32(bitmap, BitmapField::flags, BITMAP_FLAG_PREPARED);
  recordSet32(bitmap, BitmapField::rowOrder, ROW_ORDER_BOTTOM_UP);
  recordSet32(bitmap, BitmapField::orderSetting, 1);
  log.zeroTailUpTo = 4 * 20 + 16;
  std::vector<std::string> rows = patternRows(4, 2);
  ASSERT_EQ(load(writerShapedFile(4, 2, rows), 4), RES_SUCCESS);
  EXPECT_EQ(log.rows, rows);
  EXPECT_TRUE(log.tailZero);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::width), 20);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::height), 9);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::bitsPerPixel), 24);
  EXPECT_EQ(recordGetPointer<void*>(bitmap, BitmapField::pixels), nullptr);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteCount), 256);
  EXPECT_EQ(palette().size(), 256u);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::rowOrder), 0);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::orderSetting), 1);
}

// The order setting keeps 0 and 1; anything else becomes 0. A palette
// count above the 256-entry work area is lowered to 256.
TEST_F(RasterLoader, OrderSettingAndPaletteCountAreBounded) {
  struct OrderCase {
    int32_t before, after;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}, {7, 0}};
  for (const OrderCase& orderCase : cases) {
    SCOPED_TRACE(orderCase.before);
    KernelReleaseBitmap(bitmap);
    std::memset(bitmap, 0, sizeof bitmap);
    recordSet32(bitmap, BitmapField::orderSetting, orderCase.before);
    log = RowLog();
    buildRequest(probingInfo, 4096);
    ASSERT_EQ(load(psFile(rasterLine(2, 1, 8, "false 3 colorimage") + "010203040506\r\n"), 6), RES_SUCCESS);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::orderSetting), orderCase.after);
  }

  KernelReleaseBitmap(bitmap);
  std::memset(bitmap, 0, sizeof bitmap);
  recordSet32(bitmap, BitmapField::flags, BITMAP_FLAG_PREPARED);
  recordSet32(bitmap, BitmapField::paletteCount, 1000);
  ASSERT_EQ(load(psFile(rasterLine(2, 1, 8, "false 3 colorimage") + "010203040506\r\n"), 6), RES_SUCCESS);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteCount), 256);
  std::vector<std::string> entries = palette();
  ASSERT_EQ(entries.size(), 256u);
  for (const std::string& entry : entries) EXPECT_EQ(entry, std::string(4, '\0'));
}

}  // namespace
