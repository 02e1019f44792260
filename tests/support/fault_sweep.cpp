// The shared fault sweep over the kernel stand-in's fault injection.
#include "tests/support/fault_sweep.h"

#include <gtest/gtest.h>

#include <thread>

#include "kernel/kernel_services.h"
#include "toolkit/kernel/kernel_host.h"

const FaultKind FAULT_KINDS[] = {
    {"allocation fails once", KERNEL_TEST_ALLOCATE, 0, -1},
    {"allocations fail from the nth on", KERNEL_TEST_ALLOCATE, 1, -1},
    {"open fails once", KERNEL_TEST_OPEN, 0, -1},
    {"opens fail from the nth on", KERNEL_TEST_OPEN, 1, -1},
    {"read fails once", KERNEL_TEST_READ, 0, -1},
    {"reads fail from the nth on", KERNEL_TEST_READ, 1, -1},
    {"read delivers nothing once", KERNEL_TEST_READ, 0, 0},
    {"read delivers one byte once", KERNEL_TEST_READ, 0, 1},
    {"reads deliver nothing from the nth on", KERNEL_TEST_READ, 1, 0},
    {"write fails once", KERNEL_TEST_WRITE, 0, -1},
    {"writes fail from the nth on", KERNEL_TEST_WRITE, 1, -1},
    {"write takes nothing once", KERNEL_TEST_WRITE, 0, 0},
    {"write takes one byte once", KERNEL_TEST_WRITE, 0, 1},
    {"seek fails once", KERNEL_TEST_SEEK, 0, -1},
    {"seeks fail from the nth on", KERNEL_TEST_SEEK, 1, -1},
};
const int32_t FAULT_KIND_COUNT = int32_t(sizeof FAULT_KINDS / sizeof FAULT_KINDS[0]);

namespace {

// The operation's name in each run's trace.
const char* operationName(int32_t operation) {
  switch (operation) {
    case KERNEL_TEST_ALLOCATE:
      return "allocation";
    case KERNEL_TEST_OPEN:
      return "open";
    case KERNEL_TEST_READ:
      return "read";
    case KERNEL_TEST_WRITE:
      return "write";
    case KERNEL_TEST_SEEK:
      return "seek";
    default:
      return "operation";
  }
}

}  // namespace

int runFaultSweep(const FaultSweep& sweep, const std::function<void()>& prepare, const std::function<void()>& call,
                  const std::function<void(int32_t nth, bool injected)>& check) {
  int injectedRuns = 0;
  bool ended = false;
  for (int32_t nth = 1; nth <= sweep.runLimit && !ended; nth++) {
    SCOPED_TRACE(testing::Message() << operationName(sweep.operation) << " " << nth << ", short count "
                                    << sweep.shortCount << (sweep.persistent ? ", persistent" : ""));
    prepare();
    KernelTestClearFaults();
    KernelTestSetFault(sweep.operation, nth, sweep.persistent, sweep.shortCount);
    call();
    bool injected = KernelTestFaultsInjected() > 0;
    KernelTestClearFaults();
    check(nth, injected);
    if (injected) injectedRuns++;
    ended = !injected;
  }
  EXPECT_TRUE(ended) << "the sweep did not end within " << sweep.runLimit << " runs";
  return injectedRuns;
}

int runThreadedFaultSweep(const std::string& label, const FaultSweep& sweep, const SweepRun& run, int reportLimit) {
  int injectedRuns = 0;
  int reported = 0;
  bool ended = false;
  for (int32_t nth = 1; nth <= sweep.runLimit && !ended && reported < reportLimit; nth++) {
    bool injected = false;
    std::thread worker([&] {
      if (run.prepare) run.prepare();
      KernelTestClearFaults();
      KernelTestSetFault(sweep.operation, nth, sweep.persistent, sweep.shortCount);
      run.call();
      injected = KernelTestFaultsInjected() > 0;
      KernelTestClearFaults();
      if (run.finish) run.finish();
    });
    worker.join();
    std::string problem = run.check(nth, injected);
    if (!problem.empty()) {
      reported++;
      ADD_FAILURE() << label << ", " << operationName(sweep.operation) << " " << nth << " (short count "
                    << sweep.shortCount << (sweep.persistent ? ", persistent" : "") << "):" << problem;
    }
    if (injected) injectedRuns++;
    ended = !injected;
  }
  EXPECT_TRUE(ended || reported > 0) << label << ": still injecting after " << sweep.runLimit << " runs";
  return injectedRuns;
}

KernelBaseline takeKernelBaseline() {
  KernelBaseline baseline;
  baseline.blocks = KernelTestLiveBlocks();
  baseline.hostObjects = KernelTestLiveHostObjects();
  return baseline;
}

std::string kernelLeftovers(const KernelBaseline& baseline) {
  std::string problem;
  if (KernelTestLiveAllocations() != 0) problem += " allocations leaked;";
  if (KernelTestOpenHandles() != 0) problem += " handles leaked;";
  if (KernelTestLiveBlocks() != baseline.blocks) problem += " per-thread block leaked;";
  if (KernelTestLiveHostObjects() != baseline.hostObjects) problem += " palette or bitmap storage leaked;";
  return problem;
}

bool hooksAreTheKernels(const std::string& path, int32_t size) {
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  bool whole =
      handle >= 0 && KernelSeek(handle, 0, KERNEL_SEEK_END) == size && KernelSeek(handle, 0, KERNEL_SEEK_SET) == 0;
  if (handle >= 0) KernelClose(handle);
  return whole;
}
