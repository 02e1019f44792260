// The fault sweep the tests share: a call made again and again with the
// 1st, 2nd, 3rd ... kernel operation of one kind failing, until a run in
// which no fault struck.
#pragma once

#include <cstdint>
#include <functional>

// Which operations fail and how, and when the sweep gives up.
struct FaultSweep {
  int32_t operation;        // KERNEL_TEST_ALLOCATE, _OPEN, _READ, _WRITE or _SEEK
  int32_t shortCount = -1;  // what a failed read or write returns (-1: fails outright)
  int32_t runLimit = 1000;  // a sweep that needs more runs fails the test
  int32_t persistent = 0;   // 1: every call from the nth on fails, not the nth alone
};

// Runs the sweep: for nth = 1, 2, ..., `prepare` runs with no fault armed,
// `call` with the nth operation failing, and `check` after the faults are
// cleared again, told whether a fault struck in this run (each run is
// traced with its operation and nth). The sweep ends after the first run
// in which none struck. Returns the number of runs in which one did.
int runFaultSweep(const FaultSweep& sweep, const std::function<void()>& prepare, const std::function<void()>& call,
                  const std::function<void(int32_t nth, bool injected)>& check);
