// Finding, creating and freeing the per-thread blocks.
#include "module/thread_block.h"

#include <atomic>

#include "kernel/kernel_services.h"
#include "module/module_main.h"
#include "platform/platform.h"

namespace {

// Flag value KernelAllocateBlock is called with for a thread's block.
constexpr int32_t THREAD_BLOCK_ALLOCATION_FLAG = 1;

// The slot holding each thread's block; written under PLATFORM_LOCK_SLOT.
std::atomic<uint32_t> slotIndex{PLATFORM_SLOT_NONE};

// Shared by every thread whose own block cannot be made; zeroed, and its
// options are never written.
alignas(8) unsigned char fallbackBlock[THREAD_BLOCK_SIZE];

}  // namespace

// Reserves the slot when needed and stores a fresh zeroed block in it. The
// slot lock keeps two threads that find no slot at the same moment from
// each reserving one.
int32_t createBlock(int32_t forceNewSlot) {
  int32_t result = 0;
  int32_t reservedHere = 0;
  uint32_t slot;
  void* block = nullptr;
  platformLock(PLATFORM_LOCK_SLOT);
  slot = slotIndex.load();
  if (slot == PLATFORM_SLOT_NONE) {
    slot = platformSlotReserve(moduleThreadEnded);
    if (slot == PLATFORM_SLOT_NONE) goto cleanup;
    slotIndex.store(slot);
    reservedHere = 1;
  } else if (forceNewSlot && platformSlotGet(slot) != nullptr) {
    // A second attach while the first still holds the slot: reserving
    // another would strand this one and every block in it.
    result = 1;
    goto cleanup;
  }
  block = KernelAllocateBlock(THREAD_BLOCK_SIZE, THREAD_BLOCK_ALLOCATION_FLAG);
  if (block == nullptr) goto cleanup;
  if (!platformSlotSet(slot, block)) goto cleanup;
  block = nullptr;
  result = 1;
cleanup:
  if (block != nullptr) KernelFree(block);
  if (result == 0 && forceNewSlot && reservedHere) {
    // A refused attach leaves no slot behind.
    platformSlotRelease(slot);
    slotIndex.store(PLATFORM_SLOT_NONE);
  }
  platformUnlock(PLATFORM_LOCK_SLOT);
  return result;
}

// The calling thread's block, made on first use; a thread whose block
// cannot be made works on the shared fallback block.
void* findBlock(void) {
  void* block = platformSlotGet(slotIndex.load());
  if (block == nullptr && createBlock(0)) block = platformSlotGet(slotIndex.load());
  if (block == nullptr) block = fallbackBlock;
  return block;
}

// The block a redirection in progress uses, found without creating one:
// only findBlock fills an empty slot, so this is the block begin found.
void* currentBlock(void) {
  void* block = platformSlotGet(slotIndex.load());
  if (block == nullptr) block = fallbackBlock;
  return block;
}

// Tells the shared fallback block from a thread's own.
bool isFallbackBlock(const void* block) { return block == fallbackBlock; }

// Only a thread whose slot is empty works on the fallback block, so its
// slot is free to point there until the redirection ends.
bool claimFallbackBlock(void) {
  uint32_t slot = slotIndex.load();
  return slot != PLATFORM_SLOT_NONE && platformSlotGet(slot) == nullptr && platformSlotSet(slot, fallbackBlock);
}

// The calling thread claimed the fallback block and has not given it back.
bool holdsFallbackBlock(void) { return platformSlotGet(slotIndex.load()) == fallbackBlock; }

// Empties the slot again if it still points at the fallback block.
void releaseFallbackBlock(void) {
  uint32_t slot = slotIndex.load();
  if (slot != PLATFORM_SLOT_NONE && platformSlotGet(slot) == fallbackBlock) platformSlotSet(slot, nullptr);
}

// Frees the calling thread's block and leaves its slot empty, so nothing
// can reach the freed memory afterwards. On process detach the calling
// thread's block is freed too before the slot goes: releasing only the
// slot would lose it.
void freeBlock(int32_t processDetach) {
  uint32_t slot;
  void* block;
  if (processDetach) platformLock(PLATFORM_LOCK_SLOT);
  slot = slotIndex.load();
  if (slot == PLATFORM_SLOT_NONE) goto cleanup;
  block = platformSlotGet(slot);
  if (block != nullptr) {
    platformSlotSet(slot, nullptr);
    if (!isFallbackBlock(block)) KernelFree(block);
  }
  if (processDetach) {
    platformSlotRelease(slot);
    slotIndex.store(PLATFORM_SLOT_NONE);
  }
cleanup:
  if (processDetach) platformUnlock(PLATFORM_LOCK_SLOT);
  return;
}

// The platform runs this with the block still in the slot, as a thread
// detach on Windows finds it.
void moduleThreadEnded(void* block) { moduleMain(nullptr, MODULE_THREAD_DETACH, nullptr); }
