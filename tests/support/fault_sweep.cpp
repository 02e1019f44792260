// The shared fault sweep over the kernel stand-in's fault injection.
#include "tests/support/fault_sweep.h"

#include <gtest/gtest.h>

#include "toolkit/kernel/kernel_host.h"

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
