// Host-side services of the kernel stand-in, outside the kernel's table:
// what the host uses to read and release the objects the kernel made for
// it, and the control interface the tests use to count and inject faults.
#pragma once

#include <cstdint>

#include "kernel/kernel_services.h"

// Palettes and bitmap storage belong to the host once made.
KERNEL_API const unsigned char* FLT_CALL KernelPaletteEntries(int32_t paletteHandle, int32_t* count);
KERNEL_API void FLT_CALL KernelDestroyPalette(int32_t paletteHandle);
KERNEL_API void FLT_CALL KernelReleaseBitmap(void* bitmap);  // frees storage and palette

// ---- Test control ------------------------------------------------------
// Live counts, for proving that every call releases what it took.
KERNEL_API int32_t FLT_CALL KernelTestLiveAllocations(void);  // KernelAllocate
KERNEL_API int32_t FLT_CALL KernelTestLiveBlocks(void);       // KernelAllocateBlock (per-thread blocks)
KERNEL_API int32_t FLT_CALL KernelTestOpenHandles(void);
KERNEL_API int32_t FLT_CALL KernelTestLiveHostObjects(void);  // palettes and bitmap storage

enum KernelTestOperation : int32_t {
  KERNEL_TEST_ALLOCATE = 0,  // KernelAllocate and KernelAllocateBlock
  KERNEL_TEST_OPEN = 1,
  KERNEL_TEST_READ = 2,
  KERNEL_TEST_WRITE = 3,
  KERNEL_TEST_SEEK = 4,
};

// Arms a fault: the `nth` call (1-based, counted from now) of `operation`
// fails; with `persistent` every later call fails too. For reads and writes
// a `shortCount` of 0 or more makes the call transfer at most that many
// bytes instead of failing outright (-1: fail with a negative result).
// An `nth` of 0 disarms the operation.
KERNEL_API void FLT_CALL KernelTestSetFault(int32_t operation, int32_t nth, int32_t persistent, int32_t shortCount);
// Disarms every fault and zeroes the injected count.
KERNEL_API void FLT_CALL KernelTestClearFaults(void);
// Number of calls that a fault altered since the last KernelTestClearFaults.
KERNEL_API int32_t FLT_CALL KernelTestFaultsInjected(void);
