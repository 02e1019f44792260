// Memory of the kernel stand-in: fill patterns, refusals, live counts.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/test_files.h"

namespace {

TEST(KernelMemory, AllocateFillsWithGarbageAndBlockWithZeros) {
  unsigned char* plain = static_cast<unsigned char*>(KernelAllocate(64));
  unsigned char* block = static_cast<unsigned char*>(KernelAllocateBlock(24, 1));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(KernelTestLiveAllocations(), 1);
  EXPECT_EQ(KernelTestLiveBlocks(), 1);  // per-thread blocks are counted apart
  for (int i = 0; i < 64; ++i) ASSERT_EQ(plain[i], 0xA5) << i;
  for (int i = 0; i < 24; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % 8, 0u);
  KernelFree(plain);
  KernelFree(block);
  KernelFree(nullptr);
  EXPECT_KERNEL_CLEAN();
}

TEST(KernelMemory, RefusesNegativeAndAbsurdSizes) {
  const int32_t refused[] = {-1, INT32_MIN, 0x40000001, INT32_MAX};
  for (int32_t size : refused) {
    EXPECT_EQ(KernelAllocate(size), nullptr) << size;
    EXPECT_EQ(KernelAllocateBlock(size, 1), nullptr) << size;
  }
  void* empty = KernelAllocate(0);
  EXPECT_NE(empty, nullptr);
  KernelFree(empty);
  EXPECT_KERNEL_CLEAN();
}

TEST(KernelMemoryDeathTest, FreeOfForeignPointerStopsTheProcess) {
  alignas(16) unsigned char notFromKernel[64] = {};
  EXPECT_DEATH(KernelFree(notFromKernel + 16), "not a live kernel block");
}

}  // namespace
