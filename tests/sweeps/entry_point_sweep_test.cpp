// Fault sweeps over the module's entry points, in the manner of SQLite's
// malloc tests: for one kind of kernel call, fail call 1, then call 2, then
// call 3 ... until a run in which the fault never struck. Each run must end
// with a result from the allowed set for that entry point and that kind of
// call, must leave no allocation, handle or host object behind, must leave
// the calling thread's I/O hooks as they were, and, when it reports
// success, must have produced exactly what the fault-free run produced.
//
// Every run happens on a thread of its own, so each one starts with the
// kernel's own hooks and has to make its per-thread block afresh (whose
// allocation is then one of those swept: a thread without a block works on
// the shared fallback block).
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <set>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "tests/support/test_files.h"
#include "tests/sweeps/call_outcomes.h"
#include "tests/sweeps/outcome_sweep.h"
#include "tests/sweeps/sample_files.h"

namespace {

enum EntryPoint { ENTRY_INFO, ENTRY_LOAD, ENTRY_SAVE };

// The results an entry point may give while one kind of kernel call fails.
// RES_SUCCESS is always allowed, but only with the fault-free outcome.
struct AllowedResults {
  EntryPoint entry;
  int32_t operation;
  std::set<int32_t> results;
};

// clang-format off
const AllowedResults ALLOWED[] = {
  // fltInfo on a handle the host opened: it never opens or writes; a
  // failed read or seek makes the file unrecognisable, never a memory
  // error; a sibling's failures all become RES_NOT_RECOGNIZED.
  {ENTRY_INFO, KERNEL_TEST_ALLOCATE, {RES_SUCCESS, RES_NOT_RECOGNIZED, ERR_NO_MEMORY}},
  {ENTRY_INFO, KERNEL_TEST_OPEN,     {RES_SUCCESS}},
  {ENTRY_INFO, KERNEL_TEST_READ,     {RES_SUCCESS, RES_NOT_RECOGNIZED}},
  {ENTRY_INFO, KERNEL_TEST_WRITE,    {RES_SUCCESS}},
  {ENTRY_INFO, KERNEL_TEST_SEEK,     {RES_SUCCESS, RES_NOT_RECOGNIZED}},
  // fltLoad: the host's InfoCallback failing is ERR_FORMAT; the rest are
  // the loader's and the siblings' own codes for the failing call.
  {ENTRY_LOAD, KERNEL_TEST_ALLOCATE, {RES_SUCCESS, ERR_NO_MEMORY, ERR_FORMAT}},
  {ENTRY_LOAD, KERNEL_TEST_OPEN,     {RES_SUCCESS, ERR_FILE_OPEN, ERR_FORMAT}},
  {ENTRY_LOAD, KERNEL_TEST_READ,     {RES_SUCCESS, ERR_FILE_READ, ERR_FORMAT}},
  {ENTRY_LOAD, KERNEL_TEST_WRITE,    {RES_SUCCESS}},
  {ENTRY_LOAD, KERNEL_TEST_SEEK,     {RES_SUCCESS, ERR_FILE_READ, ERR_FORMAT}},
  // fltSave: one allocation, one open, only writes; every write is checked.
  {ENTRY_SAVE, KERNEL_TEST_ALLOCATE, {RES_SUCCESS, ERR_NO_MEMORY}},
  {ENTRY_SAVE, KERNEL_TEST_OPEN,     {RES_SUCCESS, ERR_FILE_CREATE}},
  {ENTRY_SAVE, KERNEL_TEST_READ,     {RES_SUCCESS}},
  {ENTRY_SAVE, KERNEL_TEST_WRITE,    {RES_SUCCESS, ERR_FILE_WRITE}},
  {ENTRY_SAVE, KERNEL_TEST_SEEK,     {RES_SUCCESS}},
};
// clang-format on

const std::set<int32_t>& allowedResults(EntryPoint entry, int32_t operation) {
  static const std::set<int32_t> none;
  for (const AllowedResults& row : ALLOWED) {
    if (row.entry == entry && row.operation == operation) return row.results;
  }
  return none;
}

// No call of an entry point on these small files comes near this many
// kernel calls of one kind; reaching it means a run that never ends its
// injections.
constexpr int32_t SWEEP_RUN_LIMIT = 20000;

class EntryPointSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    ASSERT_EQ(hostOpenFilter(hostDefaultModulePath(), &filter_), 1);
    folder_ = testFolder();
    files_ = writeSampleFiles(&filter_, folder_);
    ASSERT_FALSE(files_.empty()) << "the module's writer must work for the sweeps to start";
    hookCheckPath_ = files_[0].path;
    hookCheckSize_ = int32_t(readBytes(hookCheckPath_).size());
    wallStart_ = std::chrono::steady_clock::now();
    cpuStart_ = std::clock();
  }
  void TearDown() override {
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
    double cpu = double(std::clock() - cpuStart_) / CLOCKS_PER_SEC;
    std::printf("[   sweep  ] %ld runs in which a fault struck, wall %.2f s, cpu %.2f s\n", faultedRuns_, wall, cpu);
    KernelTestClearFaults();
    hostCloseFilter(&filter_);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0);
  }

  // Sweeps every kind of fault over `call`, which returns its outcome;
  // `reference` is what the fault-free call gave. `prepare` and `finish`
  // run on the run's thread before the fault is armed and after it is
  // cleared. `only` limits the sweep to one kernel operation (-1: all).
  template <typename Outcome>
  void sweepAll(const std::string& label, EntryPoint entry, const Outcome& reference,
                const std::function<Outcome()>& call, const std::function<void()>& prepare = nullptr,
                const std::function<void()>& finish = nullptr, int32_t only = -1) {
    for (int32_t k = 0; k < FAULT_KIND_COUNT; k++) {
      const FaultKind& kind = FAULT_KINDS[k];
      if (only >= 0 && kind.operation != only) continue;
      SweepExpectations expect;
      expect.allowed = allowedResults(entry, kind.operation);
      expect.baseline = takeKernelBaseline();
      expect.hookCheckPath = hookCheckPath_;
      expect.hookCheckSize = hookCheckSize_;
      faultedRuns_ += sweepOutcome<Outcome>(label, kind, SWEEP_RUN_LIMIT, expect, reference, call, prepare, finish);
    }
  }

  HostFilter filter_ = {};
  std::string folder_;
  std::vector<SampleFile> files_;
  std::string hookCheckPath_;
  int32_t hookCheckSize_ = 0;
  long faultedRuns_ = 0;
  std::chrono::steady_clock::time_point wallStart_;
  std::clock_t cpuStart_ = 0;
};

// fltInfo on every sample, through a ProbeRequest on a handle opened before
// the fault is armed and closed after it is cleared.
TEST_F(EntryPointSweep, Info) {
  for (const SampleFile& file : files_) {
    ProbeOutcome reference = probePath(&filter_, file.path);
    ASSERT_EQ(reference.result, RES_SUCCESS) << file.name;
    ASSERT_EQ(reference.format, file.format) << file.name;
    int32_t handle = -1;
    sweepAll<ProbeOutcome>(
        file.name, ENTRY_INFO, reference, [&] { return probeHandle(&filter_, handle); },
        [&] { handle = KernelOpen(file.path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ); },
        [&] {
          if (handle >= 0) KernelClose(handle);
        });
  }
}

// fltLoad on every sample through the host, whose InfoCallback probes the
// file once more; the default and a tiny read buffer.
TEST_F(EntryPointSweep, Load) {
  for (const SampleFile& file : files_) {
    for (int32_t readBufferSize : {0, 7}) {
      LoadOutcome reference = loadPath(&filter_, file.path, readBufferSize);
      ASSERT_EQ(reference.result, RES_SUCCESS) << file.name;
      ASSERT_GT(reference.rowsDelivered, 0) << file.name;
      std::string label = file.name + " (read buffer " + std::to_string(readBufferSize) + ")";
      sweepAll<LoadOutcome>(label, ENTRY_LOAD, reference,
                            [&] { return loadPath(&filter_, file.path, readBufferSize); });
    }
  }
}

// fltSave of small bitmaps, top-down and bottom-up; a successful run must
// write the fault-free run's bytes.
TEST_F(EntryPointSweep, Save) {
  struct Shape {
    int32_t width, height, rowOrder;
  } shapes[] = {{13, 7, 0}, {61, 3, 2}, {5, 0, 0}};
  std::string output = folder_ + "/saved.eps";
  for (const Shape& shape : shapes) {
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    ASSERT_EQ(makeSampleBitmap(bitmap, shape.width, shape.height, 9), 1);
    recordSet32(bitmap, BitmapField::rowOrder, shape.rowOrder);
    SaveOutcome reference = savePath(&filter_, bitmap, output);
    ASSERT_EQ(reference.result, RES_SUCCESS);
    ASSERT_TRUE(reference.fileExists);
    std::string label = std::to_string(shape.width) + " x " + std::to_string(shape.height) + " bitmap";
    sweepAll<SaveOutcome>(label, ENTRY_SAVE, reference, [&] { return savePath(&filter_, bitmap, output); });
    hostBitmapRelease(bitmap);
  }
}

// A seek that fails while the probe reads must not make it read other
// text and report another image. Two places are at stake: the statement
// reader's step back after the byte it looks ahead at, and the scan's
// rewind after the 30 header bytes. In the first file a
// definition is followed on its line by the raster statement, so a lost
// step back drops the blank before it and the width becomes 3 instead of
// 8 (the blank makes word 1 empty, and the 0 it reads as is replaced by
// word 4); in the second a failed rewind starts the scan at byte 30, past
// the first definition of w, so w is 7 instead of 9. A failed seek must
// end the statement, or the scan, as a failed read does.
TEST_F(EntryPointSweep, SeekFailuresNeverChangeWhatTheProbeReads) {
  const std::string procedure = " {currentfile picstr readhexstring pop} image\r\n";
  const std::string texts[] = {
      "%!PS-Adobe-3.0\r\n/picstr 3 string def 3 2 8 [3 0 0 -2 0 2]" + procedure + "001122334455\r\n",
      "%!PS\r\n/w 9 def\r\n%%padding padding padding\r\n/w 7 def\r\nw 2 8 [w 0 0 -2 0 2]" + procedure +
          "00112233445566778899AABBCCDD\r\n",
  };
  for (const std::string& text : texts) {
    std::string path = folder_ + "/seek.eps";
    writeBytes(path, text);
    ProbeOutcome reference = probePath(&filter_, path);
    ASSERT_EQ(reference.result, RES_SUCCESS);
    int32_t handle = -1;
    sweepAll<ProbeOutcome>(
        "seek sample", ENTRY_INFO, reference, [&] { return probeHandle(&filter_, handle); },
        [&] { handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ); },
        [&] {
          if (handle >= 0) KernelClose(handle);
        },
        KERNEL_TEST_SEEK);
  }
}

}  // namespace
