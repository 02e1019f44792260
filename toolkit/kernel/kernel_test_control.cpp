// Test control of the kernel stand-in: live counts and armed faults. The
// counters are process-wide; a fault counts the calls of its operation from
// the moment it is armed.
#include <mutex>

#include "toolkit/kernel/kernel_internal.h"

std::atomic<int32_t> kernelLiveAllocations{0};
std::atomic<int32_t> kernelLiveBlocks{0};
std::atomic<int32_t> kernelOpenHandles{0};
std::atomic<int32_t> kernelLiveHostObjects{0};
std::atomic<int32_t> kernelArmedFaultCount{0};

namespace {

// One operation's armed fault.
struct ArmedFault {
  int32_t nth;         // 0: disarmed
  int32_t calls;       // calls seen since arming
  int32_t persistent;  // fail every call from the nth on
  int32_t shortCount;  // -1: fail; 0 or more: transfer at most this many bytes
};

std::mutex faultLock;
ArmedFault faults[KERNEL_FAULT_OPERATION_COUNT];
std::atomic<int32_t> faultsInjected{0};

// Recounts the armed operations; called with faultLock held.
void recountArmed() {
  int32_t armed = 0;
  for (const ArmedFault& fault : faults) armed += fault.nth > 0 ? 1 : 0;
  kernelArmedFaultCount.store(armed);
}

}  // namespace

int32_t kernelFaultStrikes(int32_t operation, int32_t* shortCount) {
  int32_t strikes = 0;
  if (kernelArmedFaultCount.load() == 0 || operation < 0 || operation >= KERNEL_FAULT_OPERATION_COUNT) return 0;
  std::lock_guard<std::mutex> guard(faultLock);
  ArmedFault& fault = faults[operation];
  if (fault.nth <= 0) return 0;
  if (fault.calls < INT32_MAX) fault.calls += 1;
  if (fault.calls == fault.nth || (fault.persistent && fault.calls > fault.nth)) {
    strikes = 1;
    *shortCount = fault.shortCount;
    faultsInjected.fetch_add(1);
  }
  return strikes;
}

KERNEL_API int32_t FLT_CALL KernelTestLiveAllocations(void) { return kernelLiveAllocations.load(); }
KERNEL_API int32_t FLT_CALL KernelTestOpenHandles(void) { return kernelOpenHandles.load(); }
KERNEL_API int32_t FLT_CALL KernelTestLiveBlocks(void) { return kernelLiveBlocks.load(); }

KERNEL_API int32_t FLT_CALL KernelTestLiveHostObjects(void) { return kernelLiveHostObjects.load(); }

// Arms (or, with nth 0 or less, disarms) the fault of one operation. An
// unknown operation is ignored. A short count below 0 means failing.
KERNEL_API void FLT_CALL KernelTestSetFault(int32_t operation, int32_t nth, int32_t persistent, int32_t shortCount) {
  if (operation < 0 || operation >= KERNEL_FAULT_OPERATION_COUNT) return;
  std::lock_guard<std::mutex> guard(faultLock);
  ArmedFault& fault = faults[operation];
  fault.nth = nth > 0 ? nth : 0;
  fault.calls = 0;
  fault.persistent = persistent != 0 ? 1 : 0;
  fault.shortCount = shortCount >= 0 ? shortCount : -1;
  recountArmed();
}

// Disarms every fault and zeroes the injected count.
KERNEL_API void FLT_CALL KernelTestClearFaults(void) {
  std::lock_guard<std::mutex> guard(faultLock);
  for (ArmedFault& fault : faults) fault = ArmedFault{0, 0, 0, -1};
  recountArmed();
  faultsInjected.store(0);
}

KERNEL_API int32_t FLT_CALL KernelTestFaultsInjected(void) { return faultsInjected.load(); }
