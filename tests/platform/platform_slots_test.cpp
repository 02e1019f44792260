// Thread ends on POSIX: a slot's handler runs once per thread that ends
// holding a value, finds that value still in the slot as a Windows thread
// detach would, and leaves the slot empty.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/platform.h"

namespace {

uint32_t handledSlot = PLATFORM_SLOT_NONE;
std::atomic<int> handlerRuns{0};
std::atomic<bool> valueWasInSlot{false};

void recordThreadEnd(void* value) {
  handlerRuns++;
  valueWasInSlot = platformSlotGet(handledSlot) == value;
  // A handler that leaves the slot empty ends pthreads' destructor rounds;
  // one that put a value back would be called again.
}

TEST(PlatformSlots, AThreadEndRunsTheHandlerOnceWithItsValueStillInTheSlot) {
  static int value = 7;
  handledSlot = platformSlotReserve(recordThreadEnd);
  ASSERT_NE(handledSlot, PLATFORM_SLOT_NONE);
  handlerRuns = 0;
  std::thread([] { ASSERT_EQ(platformSlotSet(handledSlot, &value), 1); }).join();
  std::thread([] { /* ends with an empty slot: no handler */ }).join();
  EXPECT_EQ(handlerRuns.load(), 1);
  EXPECT_TRUE(valueWasInSlot.load());
  platformSlotRelease(handledSlot);
  handledSlot = PLATFORM_SLOT_NONE;
}

TEST(PlatformSlots, ReleasedSlotsWithHandlersCanBeReservedAgain) {
  // More reservations than the platform keeps handlers for at once, each
  // released before the next.
  for (int round = 0; round < 20; round++) {
    uint32_t slot = platformSlotReserve(recordThreadEnd);
    ASSERT_NE(slot, PLATFORM_SLOT_NONE) << "round " << round;
    platformSlotRelease(slot);
  }
}

}  // namespace
