// Memory of the kernel stand-in. Every block carries a small header with a
// marker, so a pointer that did not come from the kernel (or was freed
// already) is caught instead of corrupting the heap, and the live count
// stays exact.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/kernel/kernel_internal.h"

namespace {

// Larger requests than this are refused: on a 32-bit host nothing sensible
// asks for more in one block.
constexpr int32_t KERNEL_ALLOCATION_LIMIT = 0x40000000;

// Fresh KernelAllocate memory is filled with this byte, so code that
// expects zeroed memory shows up in tests.
constexpr unsigned char KERNEL_GARBAGE_BYTE = 0xA5;

constexpr uint32_t BLOCK_LIVE_MARKER = 0x4B4D454Du;   // live block
constexpr uint32_t BLOCK_FREED_MARKER = 0x4B46524Eu;  // block already freed

// Header in front of every block; 16 bytes keep the caller's memory aligned
// as malloc aligns it.
struct BlockHeader {
  uint32_t marker;
  int32_t size;
  uint32_t fromBlockAllocation;  // 1: KernelAllocateBlock, counted apart
  uint32_t reserved;
};
static_assert(sizeof(BlockHeader) == 16, "header keeps 16-byte alignment");

// The live counter a block is counted in: per-thread blocks outlive the
// calls that made them, so they are counted apart from call allocations.
std::atomic<int32_t>& liveCounter(uint32_t fromBlockAllocation) {
  return fromBlockAllocation ? kernelLiveBlocks : kernelLiveAllocations;
}

// Allocates `size` bytes behind a header and fills them with `fill`.
// Returns null for negative or absurd sizes, when an allocation fault is
// armed for this call, or when the system has no memory.
void* allocateFilled(int32_t size, unsigned char fill, uint32_t fromBlockAllocation) {
  void* result = nullptr;
  int32_t shortCount = 0;
  BlockHeader* header = nullptr;
  if (size < 0 || size > KERNEL_ALLOCATION_LIMIT) goto cleanup;
  if (kernelFaultStrikes(KERNEL_TEST_ALLOCATE, &shortCount)) goto cleanup;
  header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size_t(size)));
  if (header == nullptr) goto cleanup;
  header->marker = BLOCK_LIVE_MARKER;
  header->size = size;
  header->fromBlockAllocation = fromBlockAllocation;
  header->reserved = 0;
  result = header + 1;
  std::memset(result, fill, size_t(size));
  liveCounter(fromBlockAllocation).fetch_add(1);
cleanup:
  return result;
}

}  // namespace

// Allocates `size` bytes of uninitialised (garbage-filled) memory.
KERNEL_API void* FLT_CALL KernelAllocate(int32_t size) {
  return allocateFilled(size, KERNEL_GARBAGE_BYTE, 0);
}

// Allocates a zero-filled block; the flag value has no meaning here.
KERNEL_API void* FLT_CALL KernelAllocateBlock(int32_t size, int32_t flag) {
  return allocateFilled(size, 0, 1);
}

// Frees a block from either allocation; null is ignored. A pointer the
// kernel did not hand out, or one freed already, stops the process with a
// message: it is a fault in the caller that must not go unnoticed.
KERNEL_API void FLT_CALL KernelFree(void* memory) {
  BlockHeader* header = nullptr;
  if (memory == nullptr) goto cleanup;
  header = static_cast<BlockHeader*>(memory) - 1;
  if (header->marker != BLOCK_LIVE_MARKER) {
    std::fprintf(stderr, "KVXKERNL: KernelFree of %p, which is not a live kernel block (%s)\n", memory,
                 header->marker == BLOCK_FREED_MARKER ? "freed twice" : "foreign pointer");
    std::abort();
  }
  header->marker = BLOCK_FREED_MARKER;
  liveCounter(header->fromBlockAllocation).fetch_sub(1);
  std::free(header);
cleanup:
  return;
}
