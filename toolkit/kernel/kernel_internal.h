// Shared inner parts of the kernel stand-in: the fault switches every
// operation consults, the live counters the tests read, and the kernel's own
// open, seek and close that the per-thread hooks start out as.
#pragma once

#include <atomic>
#include <cstdint>

#include "toolkit/kernel/kernel_host.h"

// Number of operations KernelTestSetFault knows (KERNEL_TEST_ALLOCATE ..
// KERNEL_TEST_SEEK).
constexpr int32_t KERNEL_FAULT_OPERATION_COUNT = 5;

// Decides whether this call of `operation` is one an armed fault alters.
// Returns 1 when it is; `shortCount` then receives the armed short count
// (0 or more: transfer at most that many bytes; -1: fail outright).
// Returns 0 for an ordinary call.
int32_t kernelFaultStrikes(int32_t operation, int32_t* shortCount);

// Number of operations with an armed fault: the quick check for the
// common, unarmed case, read without a lock by paths that must not take one.
extern std::atomic<int32_t> kernelArmedFaultCount;

// Live counters behind KernelTestLiveAllocations, KernelTestOpenHandles and
// KernelTestLiveHostObjects.
extern std::atomic<int32_t> kernelLiveAllocations;
extern std::atomic<int32_t> kernelLiveBlocks;
extern std::atomic<int32_t> kernelOpenHandles;
extern std::atomic<int32_t> kernelLiveHostObjects;

// The value the kernel passes as the last argument of every hook.
constexpr int32_t KERNEL_HOOK_VALUE = 0x4B484B56;

// The kernel's real file operations, in the hook shapes.
int32_t FLT_CALL kernelRealOpen(const char* fileName, int32_t flags, int32_t permission, int32_t hookValue);
int32_t FLT_CALL kernelRealSeek(int32_t handle, int32_t offset, int32_t origin, int32_t hookValue);
int32_t FLT_CALL kernelRealClose(int32_t handle, int32_t hookValue);

#if defined(_WIN32)
// Opens `fileName` by its wide form when it is valid UTF-8 and not plain
// ASCII (_wopen with the given flags and mode): 1 with `descriptor` set
// (-1 when the open failed), or 0 when the name is for the ANSI open.
int kernelOpenUtf8Name(const char* fileName, int systemFlags, int mode, int* descriptor);
#endif
