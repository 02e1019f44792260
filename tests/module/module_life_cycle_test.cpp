// Attach, detach and the per-thread blocks, driven through moduleMain as
// the loader would. The module handle is null here, so no siblings load.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "module/module_main.h"
#include "module/siblings.h"
#include "module/thread_block.h"
#include "tests/support/test_files.h"

namespace {

bool allZero(const void* block) {
  static const unsigned char zeros[THREAD_BLOCK_SIZE] = {0};
  return std::memcmp(block, zeros, THREAD_BLOCK_SIZE) == 0;
}

class ModuleLifeCycle : public ::testing::Test {
 protected:
  void SetUp() override { KernelTestClearFaults(); }
  void TearDown() override {
    KernelTestClearFaults();
    while (moduleAttachCount() > 0) moduleMain(nullptr, MODULE_PROCESS_DETACH, nullptr);
    freeBlock(1);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0) << "leaked per-thread blocks";
  }
};

TEST_F(ModuleLifeCycle, AttachGivesTheAttachingThreadAZeroedBlockAndDetachFreesIt) {
  ASSERT_EQ(moduleMain(nullptr, MODULE_PROCESS_ATTACH, nullptr), 1);
  EXPECT_EQ(moduleAttachCount(), 1);
  EXPECT_EQ(KernelTestLiveBlocks(), 1);
  void* block = currentBlock();
  EXPECT_FALSE(isFallbackBlock(block));
  EXPECT_TRUE(allZero(block));
  EXPECT_EQ(findBlock(), block);
  EXPECT_EQ(moduleMain(nullptr, MODULE_THREAD_ATTACH, nullptr), 1);
  EXPECT_EQ(moduleMain(nullptr, 7, nullptr), 1) << "unknown reasons do nothing";
  EXPECT_EQ(currentBlock(), block);

  EXPECT_EQ(moduleMain(nullptr, MODULE_PROCESS_DETACH, nullptr), 1);
  EXPECT_EQ(moduleAttachCount(), 0);
  EXPECT_EQ(KernelTestLiveBlocks(), 0) << "the detaching thread's block is freed with the slot";
  EXPECT_TRUE(isFallbackBlock(currentBlock()));
  EXPECT_EQ(moduleMain(nullptr, MODULE_PROCESS_DETACH, nullptr), 1) << "an unmatched detach is harmless";
  EXPECT_EQ(moduleAttachCount(), 0);
}

TEST_F(ModuleLifeCycle, AttachIsRefusedWhenNoBlockCanBeMade) {
  KernelTestSetFault(KERNEL_TEST_ALLOCATE, 1, 1, -1);
  EXPECT_EQ(moduleMain(nullptr, MODULE_PROCESS_ATTACH, nullptr), 0);
  EXPECT_EQ(moduleAttachCount(), 0);
  EXPECT_TRUE(isFallbackBlock(findBlock())) << "find block still answers";
  KernelTestClearFaults();
  EXPECT_EQ(moduleMain(nullptr, MODULE_PROCESS_ATTACH, nullptr), 1);
  EXPECT_EQ(KernelTestLiveBlocks(), 1);
}

// A second attach while the first still holds the slot keeps the slot and
// the thread's block instead of stranding them.
TEST_F(ModuleLifeCycle, SecondAttachKeepsTheSlotAndTheBlock) {
  ASSERT_EQ(moduleMain(nullptr, MODULE_PROCESS_ATTACH, nullptr), 1);
  void* block = currentBlock();
  ASSERT_EQ(moduleMain(nullptr, MODULE_PROCESS_ATTACH, nullptr), 1);
  EXPECT_EQ(moduleAttachCount(), 2);
  EXPECT_EQ(currentBlock(), block);
  EXPECT_EQ(KernelTestLiveBlocks(), 1);
}

TEST_F(ModuleLifeCycle, ThreadGetsItsBlockOnFirstUseAndLosesItWhenItEnds) {
  ASSERT_EQ(moduleMain(nullptr, MODULE_PROCESS_ATTACH, nullptr), 1);
  void* attachingBlock = currentBlock();
  bool fallbackBeforeUse = false, ownAfterUse = false, stable = false, zeroed = false;
  int32_t liveInThread = 0;
  std::thread worker([&] {
    fallbackBeforeUse = isFallbackBlock(currentBlock());
    void* block = findBlock();
    ownAfterUse = !isFallbackBlock(block) && block != attachingBlock;
    zeroed = allZero(block);
    stable = findBlock() == block && currentBlock() == block;
    liveInThread = KernelTestLiveBlocks();
  });
  worker.join();
  EXPECT_TRUE(fallbackBeforeUse);
  EXPECT_TRUE(ownAfterUse);
  EXPECT_TRUE(zeroed);
  EXPECT_TRUE(stable);
  EXPECT_EQ(liveInThread, 2);
  EXPECT_EQ(KernelTestLiveBlocks(), 1) << "the thread's end ran its thread detach";
  EXPECT_EQ(currentBlock(), attachingBlock);
}

TEST_F(ModuleLifeCycle, ThreadDetachFreesTheBlockAndEmptiesTheSlot) {
  ASSERT_EQ(moduleMain(nullptr, MODULE_PROCESS_ATTACH, nullptr), 1);
  int32_t liveAfterDetach = -1;
  bool fallbackAfterDetach = false;
  std::thread worker([&] {
    findBlock();
    moduleMain(nullptr, MODULE_THREAD_DETACH, nullptr);
    liveAfterDetach = KernelTestLiveBlocks();
    fallbackAfterDetach = isFallbackBlock(currentBlock());
  });
  worker.join();
  EXPECT_EQ(liveAfterDetach, 1);
  EXPECT_TRUE(fallbackAfterDetach);
  EXPECT_EQ(KernelTestLiveBlocks(), 1) << "no second free at the thread's end";
}

TEST_F(ModuleLifeCycle, ThreadsWhoseBlockCannotBeMadeShareTheFallback) {
  ASSERT_EQ(moduleMain(nullptr, MODULE_PROCESS_ATTACH, nullptr), 1);
  KernelTestSetFault(KERNEL_TEST_ALLOCATE, 1, 1, -1);
  void* seen[2] = {nullptr, nullptr};
  std::thread first([&] { seen[0] = findBlock(); });
  std::thread second([&] { seen[1] = findBlock(); });
  first.join();
  second.join();
  KernelTestClearFaults();
  EXPECT_TRUE(isFallbackBlock(seen[0]));
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(KernelTestLiveBlocks(), 1);
}

// The unit tests link the module without its load glue: the slot is then
// reserved on first use.
TEST_F(ModuleLifeCycle, FindBlockWorksWithoutAnyAttach) {
  void* block = findBlock();
  EXPECT_FALSE(isFallbackBlock(block));
  EXPECT_EQ(findBlock(), block);
  EXPECT_EQ(KernelTestLiveBlocks(), 1);
}

}  // namespace
