// Many threads calling the loaded module at once: probes and loads of
// rasters and of both preview kinds, and saves, mixed. Every call must give
// exactly what the same call gave on one thread alone (result codes,
// ImageInfo fields, hashes of the delivered rows and palette, saved
// bytes), and afterwards the kernel holds nothing but the attaching
// thread's block.
//
// Each worker runs its calls in chunks, each chunk on a fresh thread of its
// own, so per-thread blocks are made and freed (thread detach) while other
// threads are in the middle of delegations.
//
// The counts come from the environment, so scripts/thread-check can run a
// small version under Valgrind:
//   EPS_STRESS_THREADS  workers (default 32)
//   EPS_STRESS_CALLS    calls per worker (default 2000)
//   EPS_STRESS_CHUNK    calls per short-lived thread (default 250)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "tests/support/test_files.h"
#include "tests/sweeps/call_outcomes.h"
#include "tests/sweeps/sample_files.h"

namespace {

int countFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

// One kind of call and what it gave on a single thread.
struct StressCall {
  enum Kind { PROBE, LOAD, SAVE } kind;
  std::string label;
  std::string path;        // input for probes and loads
  unsigned char* bitmap;   // source for saves
  ProbeOutcome probe;
  LoadOutcome load;
  SaveOutcome save;
};

constexpr int REPORTED_MISMATCHES = 10;

class ThreadStress : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    ASSERT_EQ(hostOpenFilter(hostDefaultModulePath(), &filter_), 1);
    folder_ = testFolder();
    files_ = writeSampleFiles(&filter_, folder_);
    ASSERT_EQ(files_.size(), 8u);
  }
  void TearDown() override {
    for (unsigned char* bitmap : bitmaps_) {
      hostBitmapRelease(bitmap);
      delete[] bitmap;
    }
    hostCloseFilter(&filter_);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0);
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }

  // Runs `call` on the calling thread and compares it with its reference.
  bool matches(const StressCall& call, const std::string& outputPath, std::string* got) {
    bool same = false;
    if (call.kind == StressCall::PROBE) {
      ProbeOutcome outcome = probePath(&filter_, call.path);
      same = outcome == call.probe;
      if (!same) *got = describe(outcome);
    } else if (call.kind == StressCall::LOAD) {
      LoadOutcome outcome = loadPath(&filter_, call.path);
      same = outcome == call.load;
      if (!same) *got = describe(outcome);
    } else {
      SaveOutcome outcome = savePath(&filter_, call.bitmap, outputPath);
      same = outcome == call.save;
      if (!same) *got = describe(outcome);
    }
    return same;
  }

  HostFilter filter_ = {};
  std::string folder_;
  std::vector<SampleFile> files_;
  std::vector<unsigned char*> bitmaps_;
};

TEST_F(ThreadStress, ConcurrentCallsMatchASingleThread) {
  const int threadCount = countFromEnvironment("EPS_STRESS_THREADS", 32);
  const int callsPerThread = countFromEnvironment("EPS_STRESS_CALLS", 2000);
  const int chunk = countFromEnvironment("EPS_STRESS_CHUNK", 250);

  // The calls and their single-threaded references.
  std::vector<StressCall> calls;
  for (const SampleFile& file : files_) {
    StressCall probe = {StressCall::PROBE, "probe " + file.name, file.path, nullptr, {}, {}, {}};
    probe.probe = probePath(&filter_, file.path);
    ASSERT_EQ(probe.probe.result, RES_SUCCESS) << file.name;
    StressCall load = {StressCall::LOAD, "load " + file.name, file.path, nullptr, {}, {}, {}};
    load.load = loadPath(&filter_, file.path);
    ASSERT_EQ(load.load.result, RES_SUCCESS) << file.name;
    calls.push_back(probe);
    calls.push_back(load);
  }
  struct Shape {
    int32_t width, height, rowOrder;
  } shapes[] = {{13, 7, 0}, {60, 4, 2}, {3, 1, 0}};
  for (const Shape& shape : shapes) {
    unsigned char* bitmap = new unsigned char[BITMAP_RECORD_SIZE];
    bitmaps_.push_back(bitmap);
    ASSERT_EQ(makeSampleBitmap(bitmap, shape.width, shape.height, shape.width), 1);
    recordSet32(bitmap, BitmapField::rowOrder, shape.rowOrder);
    StressCall save = {StressCall::SAVE, "save " + std::to_string(shape.width) + "x" + std::to_string(shape.height),
                       "", bitmap, {}, {}, {}};
    save.save = savePath(&filter_, bitmap, folder_ + "/reference.eps");
    ASSERT_EQ(save.save.result, RES_SUCCESS);
    calls.push_back(save);
  }
  const int32_t hostObjects = KernelTestLiveHostObjects();

  std::atomic<long> mismatches{0};
  std::atomic<long> callsMade{0};
  std::mutex reportLock;
  std::vector<std::string> reports;
  auto worker = [&](int workerIndex) {
    std::string outputPath = folder_ + "/out" + std::to_string(workerIndex) + ".eps";
    for (int start = 0; start < callsPerThread; start += chunk) {
      int end = start + chunk < callsPerThread ? start + chunk : callsPerThread;
      std::thread shortLived([&, start, end] {
        for (int index = start; index < end; index++) {
          const StressCall& call = calls[size_t(workerIndex * 7 + index * 5) % calls.size()];
          std::string got;
          callsMade++;
          if (!matches(call, outputPath, &got)) {
            mismatches++;
            std::lock_guard<std::mutex> guard(reportLock);
            if (reports.size() < REPORTED_MISMATCHES) reports.push_back(call.label + ": " + got);
          }
        }
      });
      shortLived.join();
    }
  };

  auto wallStart = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();
  std::vector<std::thread> workers;
  for (int index = 0; index < threadCount; index++) workers.emplace_back(worker, index);
  for (std::thread& thread : workers) thread.join();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::printf("[  stress  ] %d threads x %d calls (%ld made), wall %.2f s, cpu %.2f s\n", threadCount,
              callsPerThread, callsMade.load(), wall, cpu);

  EXPECT_EQ(mismatches.load(), 0);
  for (const std::string& report : reports) ADD_FAILURE() << report;
  EXPECT_EQ(callsMade.load(), long(threadCount) * callsPerThread);
  EXPECT_KERNEL_CLEAN();
  EXPECT_EQ(KernelTestLiveBlocks(), 1) << "only the attaching thread keeps its block";
  EXPECT_EQ(KernelTestLiveHostObjects(), hostObjects);
}

}  // namespace
