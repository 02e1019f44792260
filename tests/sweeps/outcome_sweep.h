// One entry-point call swept under one kind of fault, each run on a thread
// of its own: every run ends with an allowed result, leaves nothing behind
// in the kernel (allocations, handles, per-thread blocks, host objects),
// leaves the thread's I/O hooks as the kernel's, and when it succeeds, or
// no fault struck, gives exactly the fault-free outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "interface/codes.h"
#include "tests/support/fault_sweep.h"
#include "tests/sweeps/call_outcomes.h"

// What the runs of one sweep are held to.
struct SweepExpectations {
  std::set<int32_t> allowed;  // results a run may give; RES_SUCCESS only with the reference outcome
  KernelBaseline baseline;    // what the kernel held before the sweep
  std::string hookCheckPath;  // a file the hook check opens ("" for no check)
  int32_t hookCheckSize = 0;
};

// Failed runs reported per sweep before it stops.
constexpr int SWEEP_REPORTED_FAILURES = 5;

// Sweeps `kind` over `call`; `reference` is the fault-free outcome.
// `prepare` and `finish` run on the run's thread before the fault is armed
// and after it is cleared. Returns the runs in which a fault struck.
template <typename Outcome>
int sweepOutcome(const std::string& label, const FaultKind& kind, int32_t runLimit, const SweepExpectations& expect,
                 const Outcome& reference, const std::function<Outcome()>& call,
                 const std::function<void()>& prepare = nullptr, const std::function<void()>& finish = nullptr) {
  Outcome outcome;
  bool hooksRestored = true;
  SweepRun run;
  run.prepare = prepare;
  run.call = [&] { outcome = call(); };
  run.finish = [&] {
    if (finish) finish();
    hooksRestored = expect.hookCheckPath.empty() || hooksAreTheKernels(expect.hookCheckPath, expect.hookCheckSize);
  };
  run.check = [&](int32_t, bool injected) {
    std::string problem;
    if (expect.allowed.count(outcome.result) == 0) problem += " result not allowed;";
    if (outcome.result == RES_SUCCESS && outcome != reference)
      problem += " success with another outcome than the fault-free run;";
    if (!injected && outcome != reference) problem += " no fault struck, yet the outcome differs;";
    problem += kernelLeftovers(expect.baseline);
    if (!hooksRestored) problem += " I/O hooks left redirected;";
    if (!problem.empty()) problem += "\n  got      " + describe(outcome) + "\n  expected " + describe(reference);
    return problem;
  };
  FaultSweep sweep = {kind.operation, kind.shortCount, runLimit, kind.persistent};
  return runThreadedFaultSweep(label + ", " + kind.name, sweep, run, SWEEP_REPORTED_FAILURES);
}
