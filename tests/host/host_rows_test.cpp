// The host's RowCallback: rows placed by image row index and row order,
// refused (never written out of bounds) when they do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

RowCallbackValue stateWord(HostLoadState* state) {
  RowCallbackValue word;
  std::memcpy(&word, &state, sizeof(word));
  return word;
}

class HostRows : public ::testing::Test {
 protected:
  void SetUp() override {
    hostBitmapClear(bitmap);
    ASSERT_EQ(hostBitmapCreate(bitmap, 5, 3, 8), 1);  // rows of 8 bytes
    pixels = recordGetPointer<unsigned char*>(bitmap, BitmapField::pixels);
    std::memset(pixels, 0xEE, 24);
    std::memset(row, 0x11, sizeof(row));
    state = {nullptr, &options, 0, 0};
  }
  void TearDown() override {
    hostBitmapRelease(bitmap);
    EXPECT_KERNEL_CLEAN();
  }
  int32_t deliver(int32_t rowIndex, int32_t flags = 3, int32_t rowCount = 1) {
    return hostRowCallback(stateWord(&state), bitmap, row, flags, rowIndex, rowCount, stateWord(&state));
  }
  std::string storage() { return std::string(reinterpret_cast<char*>(pixels), 24); }

  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char* pixels = nullptr;
  unsigned char row[64];
  HostLoadOptions options = {0, 1, nullptr, nullptr};
  HostLoadState state;
};

// rowBytes bytes land in the storage row of the image row: row r itself,
// or height-1-r for a bottom-up bitmap. The neighbours stay untouched.
TEST_F(HostRows, StoresByImageRowAndOrder) {
  EXPECT_EQ(deliver(0, 7), 1);
  EXPECT_EQ(storage(), std::string(8, '\x11') + std::string(16, '\xEE'));
  EXPECT_EQ(state.rowsDelivered, 1);
  EXPECT_EQ(state.lastFlags, 7);

  recordSet32(bitmap, BitmapField::rowOrder, ROW_ORDER_BOTTOM_UP);
  std::memset(pixels, 0xEE, 24);
  EXPECT_EQ(deliver(0), 1);
  EXPECT_EQ(storage(), std::string(16, '\xEE') + std::string(8, '\x11'));
  EXPECT_EQ(hostBitmapRow(bitmap, 0), pixels + 16);
}

// Rows that cannot be placed are refused with the host's own code and
// nothing is written.
TEST_F(HostRows, RefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    int32_t rowIndex;
    int32_t rowCount;
    void (*spoil)(unsigned char* bitmap);
  };
  const Case cases[] = {
      {"index -1", -1, 1, nullptr},
      {"index = height", 3, 1, nullptr},
      {"index far out", 1 << 30, 1, nullptr},
      {"two rows at once", 0, 2, nullptr},
      {"height larger than the storage", 3, 1, [](unsigned char* b) { recordSet32(b, BitmapField::height, 4); }},
      {"rowBytes larger than the storage", 2, 1, [](unsigned char* b) { recordSet32(b, BitmapField::rowBytes, 12); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char saved[BITMAP_RECORD_SIZE];
    std::memcpy(saved, bitmap, sizeof(saved));
    if (c.spoil) c.spoil(bitmap);
    EXPECT_EQ(deliver(c.rowIndex, 3, c.rowCount), HOST_ERR_ROW_REFUSED);
    std::memcpy(bitmap, saved, sizeof(saved));
    EXPECT_EQ(storage(), std::string(24, '\xEE'));
  }

  unsigned char noStorage[BITMAP_RECORD_SIZE];
  hostBitmapClear(noStorage);
  recordSet32(noStorage, BitmapField::width, 5);
  recordSet32(noStorage, BitmapField::height, 3);
  recordSet32(noStorage, BitmapField::rowBytes, 8);
  EXPECT_EQ(hostRowCallback(stateWord(&state), noStorage, row, 3, 0, 1, 0), HOST_ERR_ROW_REFUSED);
  EXPECT_EQ(hostRowCallback(0, bitmap, row, 3, 0, 1, 0), HOST_ERR_ROW_REFUSED);
  EXPECT_EQ(hostRowCallback(stateWord(&state), bitmap, nullptr, 3, 0, 1, 0), HOST_ERR_ROW_REFUSED);
}

// The sink sees every row first; its refusal comes back unchanged and the
// row is not stored. With storing off, rows are only counted.
TEST_F(HostRows, SinkAndStoring) {
  struct Seen {
    std::vector<int32_t> indices;
    int32_t answer;
  } seen = {{}, 1};
  options.sink = [](void* context, const unsigned char*, const unsigned char* row, int32_t rowIndex, int32_t) {
    Seen* s = static_cast<Seen*>(context);
    s->indices.push_back(rowIndex);
    return s->answer;
  };
  options.sinkContext = &seen;
  EXPECT_EQ(deliver(1), 1);
  seen.answer = -55;
  EXPECT_EQ(deliver(2), -55);
  EXPECT_EQ(seen.indices, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(storage(), std::string(8, '\xEE') + std::string(8, '\x11') + std::string(8, '\xEE'));

  seen.answer = 1;
  options.storeRows = 0;
  EXPECT_EQ(deliver(0), 1);
  EXPECT_EQ(deliver(7), 1);  // not stored, so not out of range either
  EXPECT_EQ(state.rowsDelivered, 4);
  EXPECT_EQ(storage(), std::string(8, '\xEE') + std::string(8, '\x11') + std::string(8, '\xEE'));
}

// The LoadRequest carries the host's callbacks and the state pointer in
// both pass-through words; the read buffer size defaults to 4096.
TEST(HostLoadRequest, Layout) {
  unsigned char request[LOAD_REQUEST_SIZE];
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  HostLoadOptions options = {0, 1, nullptr, nullptr};
  HostLoadState state = {nullptr, &options, 0, 0};
  std::memset(request, 0x77, sizeof(request));
  hostBuildLoadRequest(request, "name.eps", bitmap, &state);
  EXPECT_STREQ(recordGetPointer<const char*>(request, LoadRequestField::fileName), "name.eps");
  EXPECT_EQ(recordGetPointer<unsigned char*>(request, LoadRequestField::bitmap), bitmap);
  EXPECT_EQ(recordGetPointer<RowCallback>(request, LoadRequestField::rowCallback), hostRowCallback);
  EXPECT_EQ(recordGetPointer<InfoCallback>(request, LoadRequestField::infoCallback), hostInfoCallback);
  EXPECT_EQ(recordGetRowValue(request, LoadRequestField::rowCallbackFirst), stateWord(&state));
  EXPECT_EQ(recordGetRowValue(request, LoadRequestField::rowCallbackLast), stateWord(&state));
  EXPECT_EQ(recordGet32(request, LoadRequestField::readBufferSize), 4096);
  EXPECT_EQ(recordGet32(request, LoadRequestField::rowCallbackLast + RECORD_POINTER_SIZE), 0);  // the rest is zeroed
  options.readBufferSize = 7;
  hostBuildLoadRequest(request, "name.eps", bitmap, &state);
  EXPECT_EQ(recordGet32(request, LoadRequestField::readBufferSize), 7);
}

}  // namespace
