// The fault sweep the tests share: a call made again and again with the
// 1st, 2nd, 3rd ... kernel operation of one kind failing, until a run in
// which no fault struck. One table names every kind of fault the sweeps
// arm, and one check says what a run left behind in the kernel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Which operations fail and how, and when the sweep gives up.
struct FaultSweep {
  int32_t operation;        // KERNEL_TEST_ALLOCATE, _OPEN, _READ, _WRITE or _SEEK
  int32_t shortCount = -1;  // what a failed read or write returns (-1: fails outright)
  int32_t runLimit = 1000;  // a sweep that needs more runs fails the test
  int32_t persistent = 0;   // 1: every call from the nth on fails, not the nth alone
};

// One kind of fault, by name, as the entry-point sweeps arm it.
struct FaultKind {
  const char* name;
  int32_t operation;   // KERNEL_TEST_*
  int32_t persistent;  // every call from the nth on
  int32_t shortCount;  // -1: fail outright; otherwise transfer at most this many bytes
};

// Every kind of fault the sweeps arm: each operation failing once and from
// the nth on, reads and writes coming short.
extern const FaultKind FAULT_KINDS[];
extern const int32_t FAULT_KIND_COUNT;

// Runs the sweep: for nth = 1, 2, ..., `prepare` runs with no fault armed,
// `call` with the nth operation failing, and `check` after the faults are
// cleared again, told whether a fault struck in this run (each run is
// traced with its operation and nth). The sweep ends after the first run
// in which none struck. Returns the number of runs in which one did.
int runFaultSweep(const FaultSweep& sweep, const std::function<void()>& prepare, const std::function<void()>& call,
                  const std::function<void(int32_t nth, bool injected)>& check);

// What one run of a sweep does when each run has a thread of its own (so
// it starts with the kernel's own hooks and without a per-thread block).
struct SweepRun {
  std::function<void()> prepare;  // on the run's thread, before the fault is armed
  std::function<void()> call;     // with the fault armed
  std::function<void()> finish;   // on the run's thread, after the faults are cleared
  // After the run's thread has ended: the run's problems ("" when none).
  std::function<std::string(int32_t nth, bool injected)> check;
};

// Runs `run` as runFaultSweep does, each run on a new thread, and reports
// every run whose check names a problem as a test failure labelled
// `label`; after `reportLimit` reported runs the sweep stops. Returns the
// number of runs in which a fault struck.
int runThreadedFaultSweep(const std::string& label, const FaultSweep& sweep, const SweepRun& run, int reportLimit);

// What the kernel holds that outlives a single call: per-thread blocks and
// host objects (palettes, bitmap storage) counted before a sweep starts.
struct KernelBaseline {
  int32_t blocks = 0;
  int32_t hostObjects = 0;
};
KernelBaseline takeKernelBaseline();

// What a run left behind against `baseline`, as a problem text ("" when
// nothing): allocations, open handles, per-thread blocks, host objects.
std::string kernelLeftovers(const KernelBaseline& baseline);

// True when the calling thread's open and seek reach whole files again: a
// section redirection left in force would hand back the section's handle.
// `path` is a file of `size` bytes.
bool hooksAreTheKernels(const std::string& path, int32_t size);
