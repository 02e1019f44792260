// The fault-injection controls: which call fails, persistence, short
// transfers, the injected count and disarming.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

class KernelFaults : public ::testing::Test {
 protected:
  void SetUp() override { KernelTestClearFaults(); }
  void TearDown() override {
    KernelTestClearFaults();
    EXPECT_KERNEL_CLEAN();
  }
};

// Which of six allocations succeed for a given arming.
std::string allocationPattern() {
  std::string pattern;
  std::vector<void*> blocks;
  for (int i = 0; i < 6; ++i) {
    void* block = i % 2 ? KernelAllocateBlock(24, 1) : KernelAllocate(16);
    pattern += block ? '+' : '-';
    blocks.push_back(block);
  }
  for (void* block : blocks) KernelFree(block);
  return pattern;
}

TEST_F(KernelFaults, AllocationFaultHitsTheNthCallOrEveryCallFromIt) {
  struct Case {
    int32_t nth, persistent;
    const char* pattern;
    int32_t injected;
  };
  const Case cases[] = {
      {0, 0, "++++++", 0}, {1, 0, "-+++++", 1}, {3, 0, "++-+++", 1},
      {3, 1, "++----", 4}, {7, 1, "++++++", 0},
  };
  for (const Case& c : cases) {
    KernelTestClearFaults();
    KernelTestSetFault(KERNEL_TEST_ALLOCATE, c.nth, c.persistent, -1);
    EXPECT_EQ(allocationPattern(), c.pattern) << c.nth << (c.persistent ? " persistent" : "");
    EXPECT_EQ(KernelTestFaultsInjected(), c.injected);
  }
  KernelTestSetFault(KERNEL_TEST_ALLOCATE, 2, 1, -1);
  KernelTestSetFault(KERNEL_TEST_ALLOCATE, 0, 0, -1);  // disarm
  EXPECT_EQ(allocationPattern(), "++++++");
  KernelTestSetFault(99, 1, 1, -1);  // unknown operation: ignored
  EXPECT_EQ(allocationPattern(), "++++++");
}

TEST_F(KernelFaults, ReadAndWriteFaultsFailOrTransferShort) {
  std::string path = testPath("faults.bin");
  int32_t handle = KernelOpen(path.c_str(), 0x8302, KERNEL_PERMISSION_WRITE);
  ASSERT_GE(handle, 0);
  KernelTestSetFault(KERNEL_TEST_WRITE, 2, 0, 3);
  EXPECT_EQ(KernelWrite(handle, "abcdef", 6), 6);
  EXPECT_EQ(KernelWrite(handle, "ghijkl", 6), 3) << "short write";
  EXPECT_EQ(KernelWrite(handle, "mn", 2), 2);
  KernelTestSetFault(KERNEL_TEST_WRITE, 1, 0, -1);
  EXPECT_LT(KernelWrite(handle, "zz", 2), 0);
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_CURRENT), 11) << "a failed write moves nothing";

  ASSERT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_SET), 0);
  char buffer[16] = {};
  KernelTestSetFault(KERNEL_TEST_READ, 1, 1, 4);
  EXPECT_EQ(KernelRead(handle, buffer, 10), 4);
  EXPECT_EQ(KernelRead(handle, buffer + 4, 10), 4);
  EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
  KernelTestSetFault(KERNEL_TEST_READ, 1, 0, 0);
  EXPECT_EQ(KernelRead(handle, buffer, 10), 0) << "a short count of 0 looks like the end";
  KernelTestSetFault(KERNEL_TEST_READ, 1, 0, -1);
  EXPECT_LT(KernelRead(handle, buffer, 10), 0);
  EXPECT_EQ(KernelRead(handle, buffer, 10), 3);
  EXPECT_EQ(std::string(buffer, 3), "imn");
  EXPECT_EQ(KernelTestFaultsInjected(), 6);
  KernelClose(handle);
  EXPECT_EQ(readBytes(path), "abcdefghimn");
}

TEST_F(KernelFaults, OpenFaultRefusesWithoutTouchingTheFileAndClearResets) {
  std::string path = testPath("never.bin");
  KernelTestSetFault(KERNEL_TEST_OPEN, 1, 0, -1);
  EXPECT_LT(KernelOpen(path.c_str(), 0x8302, KERNEL_PERMISSION_WRITE), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "a faulted open creates nothing";
  EXPECT_EQ(KernelTestFaultsInjected(), 1);
  KernelTestSetFault(KERNEL_TEST_OPEN, 1, 1, -1);
  KernelTestClearFaults();
  EXPECT_EQ(KernelTestFaultsInjected(), 0);
  int32_t handle = KernelOpen(path.c_str(), 0x8302, KERNEL_PERMISSION_WRITE);
  EXPECT_GE(handle, 0);
  KernelClose(handle);
}

}  // namespace
