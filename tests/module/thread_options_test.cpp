// The options entry on the module's objects: the record's size rule, every
// field's range, the defaults, and options kept per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "dispatch/options_entry.h"
#include "interface/codes.h"
#include "interface/options_record.h"
#include "interface/records.h"
#include "module/module_main.h"
#include "module/thread_block.h"
#include "module/thread_options.h"
#include "tests/support/test_files.h"

namespace {

class ThreadOptions : public ::testing::Test {
 protected:
  void SetUp() override { KernelTestClearFaults(); }
  void TearDown() override {
    KernelTestClearFaults();
    freeBlock(1);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0) << "leaked per-thread blocks";
  }
};

// A record of `size` bytes (the buffer is always full-sized and more, so
// a size word larger than the fields is safe to hand over) with the
// fields given.
struct Record {
  unsigned char bytes[OPTIONS_RECORD_SIZE + 16] = {};
  Record(int32_t size, int32_t renderDpi = 0, int32_t cap = 0, int32_t writeDpi = 0, int32_t form = 0,
         int32_t compression = 0) {
    recordSet32(bytes, OptionsField::recordSize, size);
    recordSet32(bytes, OptionsField::renderDpi, renderDpi);
    recordSet32(bytes, OptionsField::pagePixelCap, cap);
    recordSet32(bytes, OptionsField::writeDpi, writeDpi);
    recordSet32(bytes, OptionsField::writeForm, form);
    recordSet32(bytes, OptionsField::writeCompression, compression);
    std::memset(bytes + OPTIONS_RECORD_SIZE, 0x7F, 16);  // what a later version might add
  }
};

ModuleOptions current() {
  ModuleOptions options;
  moduleThreadOptions(&options);
  return options;
}

bool sameOptions(const ModuleOptions& a, const ModuleOptions& b) {
  return a.renderDpi == b.renderDpi && a.pagePixelCap == b.pagePixelCap && a.writeDpi == b.writeDpi &&
         a.writeForm == b.writeForm && a.writeCompression == b.writeCompression;
}

const ModuleOptions DEFAULTS = {72, OPTIONS_DEFAULT_PAGE_PIXELS, 0, OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_HEX};

TEST_F(ThreadOptions, DefaultsWithoutACallAndWithZeroFields) {
  EXPECT_TRUE(sameOptions(current(), DEFAULTS));
  EXPECT_EQ(KernelTestLiveBlocks(), 0) << "reading the options makes no block";
  EXPECT_EQ(setThreadOptions(Record(OPTIONS_RECORD_SIZE).bytes), RES_SUCCESS);
  EXPECT_TRUE(sameOptions(current(), DEFAULTS));
}

// What each size and value gives: accepted records set every field they
// hold and reset the ones they do not; a refusal changes nothing.
TEST_F(ThreadOptions, SizesAndRanges) {
  struct Case {
    const char* name;
    Record record;
    int32_t result;
    ModuleOptions after;  // when accepted
  };
  const ModuleOptions set = {300, 1000, 150, OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_FLATE};
  const Case cases[] = {
      {"every field", Record(24, 300, 1000, 150, 1, 2), RES_SUCCESS, set},
      {"a later, larger record", Record(40, 300, 1000, 150, 1, 2), RES_SUCCESS, set},
      {"a huge size word", Record(INT32_MAX, 300, 1000, 150, 1, 2), RES_SUCCESS, set},
      {"resolution only", Record(8, 600, 1000, 150, 1, 2), RES_SUCCESS, {600, OPTIONS_DEFAULT_PAGE_PIXELS, 0, 0, 0}},
      {"up to the written resolution",
       Record(16, 600, 5, 96, 1, 2),
       RES_SUCCESS,
       {600, 5, 96, OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_HEX}},
      {"up to the form",
       Record(20, 0, 0, 0, 1, 2),
       RES_SUCCESS,
       {72, OPTIONS_DEFAULT_PAGE_PIXELS, 0, OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_HEX}},
      {"the ranges' ends",
       Record(24, 9600, OPTIONS_PAGE_PIXELS_MAX, 1, 0, 1),
       RES_SUCCESS,
       {9600, OPTIONS_PAGE_PIXELS_MAX, 1, 0, 1}},
      {"size 0", Record(0, 300), ERR_OPTIONS_SIZE, {}},
      {"size 4: no resolution", Record(4, 300), ERR_OPTIONS_SIZE, {}},
      {"size 7", Record(7, 300), ERR_OPTIONS_SIZE, {}},
      {"size 10: inside a field", Record(10, 300), ERR_OPTIONS_SIZE, {}},
      {"size 23", Record(23, 300), ERR_OPTIONS_SIZE, {}},
      {"a negative size", Record(-24, 300), ERR_OPTIONS_SIZE, {}},
      {"resolution -1", Record(24, -1), ERR_OPTIONS_VALUE, {}},
      {"resolution 9601", Record(24, 9601), ERR_OPTIONS_VALUE, {}},
      {"pixel cap -1", Record(24, 0, -1), ERR_OPTIONS_VALUE, {}},
      {"pixel cap above the maximum", Record(24, 0, OPTIONS_PAGE_PIXELS_MAX + 1), ERR_OPTIONS_VALUE, {}},
      {"written resolution 10000", Record(24, 0, 0, 10000), ERR_OPTIONS_VALUE, {}},
      {"written resolution -72", Record(24, 0, 0, -72), ERR_OPTIONS_VALUE, {}},
      {"form 2", Record(24, 0, 0, 0, 2), ERR_OPTIONS_VALUE, {}},
      {"form -1", Record(24, 0, 0, 0, -1), ERR_OPTIONS_VALUE, {}},
      {"compression 3", Record(24, 0, 0, 0, 0, 3), ERR_OPTIONS_VALUE, {}},
      {"a bad field beyond the size is not read",
       Record(16, 100, 0, 0, 9, 9),
       RES_SUCCESS,
       {100, OPTIONS_DEFAULT_PAGE_PIXELS, 0, 0, 0}},
  };
  const Record previous(24, 100, 200, 300, 1, 1);
  const ModuleOptions previousOptions = {100, 200, 300, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(setThreadOptions(previous.bytes), RES_SUCCESS);
    EXPECT_EQ(setThreadOptions(c.record.bytes), c.result);
    EXPECT_TRUE(sameOptions(current(), c.result == RES_SUCCESS ? c.after : previousOptions));
  }
  EXPECT_EQ(setThreadOptions(nullptr), ERR_OPTIONS_SIZE);
}

// Two threads set different options at the same time; each keeps its own,
// and the thread that started them keeps the defaults.
TEST_F(ThreadOptions, EachThreadKeepsItsOwn) {
  std::atomic<int> ready{0};
  ModuleOptions seen[2] = {};
  int32_t results[2] = {0, 0};
  auto worker = [&](int index) {
    Record record(24, index == 0 ? 150 : 600, 0, index == 0 ? 0 : 300, index, index == 0 ? 2 : 1);
    results[index] = setThreadOptions(record.bytes);
    ready++;
    while (ready.load() < 2) std::this_thread::yield();  // both have set theirs before either looks
    seen[index] = current();
    moduleMain(nullptr, MODULE_THREAD_DETACH, nullptr);
  };
  std::thread first(worker, 0);
  std::thread second(worker, 1);
  first.join();
  second.join();
  EXPECT_EQ(results[0], RES_SUCCESS);
  EXPECT_EQ(results[1], RES_SUCCESS);
  EXPECT_TRUE(
      sameOptions(seen[0], {150, OPTIONS_DEFAULT_PAGE_PIXELS, 0, OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_FLATE}));
  EXPECT_TRUE(sameOptions(seen[1], {600, OPTIONS_DEFAULT_PAGE_PIXELS, 300, OPTIONS_FORM_COLOUR, 1}));
  EXPECT_TRUE(sameOptions(current(), DEFAULTS));
}

// A thread whose block cannot be made works on the shared fallback block,
// where options would reach every such thread: they are refused.
TEST_F(ThreadOptions, RefusedWithoutABlockOfTheThreadsOwn) {
  KernelTestSetFault(KERNEL_TEST_ALLOCATE, 1, 1, -1);
  EXPECT_EQ(setThreadOptions(Record(24, 300).bytes), ERR_NO_MEMORY);
  KernelTestClearFaults();
  EXPECT_TRUE(isFallbackBlock(currentBlock()));
  EXPECT_TRUE(sameOptions(current(), DEFAULTS));
  EXPECT_EQ(setThreadOptions(Record(24, 300).bytes), RES_SUCCESS);
  EXPECT_EQ(current().renderDpi, 300);
}

}  // namespace
