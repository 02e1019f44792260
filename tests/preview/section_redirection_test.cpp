// Section redirection driven through the kernel's own calls, as a sibling
// filter would make them.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel_services.h"
#include "module/thread_block.h"
#include "preview/section_redirection.h"
#include "tests/support/test_files.h"

namespace {

constexpr int32_t FILE_SIZE = 100;

// A file whose byte i is i.
std::string countingFile() {
  std::string bytes(FILE_SIZE, '\0');
  for (int i = 0; i < FILE_SIZE; ++i) bytes[size_t(i)] = char(i);
  std::string path = testPath("counting.bin");
  writeBytes(path, bytes);
  return path;
}

// The next byte at the handle's position, or -1.
int nextByte(int32_t handle) {
  unsigned char byte = 0;
  return KernelRead(handle, &byte, 1) == 1 ? byte : -1;
}

class SectionRedirection : public ::testing::Test {
 protected:
  void SetUp() override { KernelTestClearFaults(); }
  void TearDown() override {
    KernelTestClearFaults();
    freeBlock(1);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0) << "leaked per-thread blocks";
  }
};

TEST_F(SectionRedirection, OpenSeekAndCloseSeeTheSectionAsAWholeFile) {
  int32_t handle = KernelOpen(countingFile().c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(KernelSeek(handle, 30, KERNEL_SEEK_SET), 30);

  beginRedirection(handle, 40, 25);
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_CURRENT), -10) << "begin does not move the file";
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_SET), 0);
  unsigned char first[8] = {0};
  ASSERT_EQ(KernelRead(handle, first, 8), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(first[i], 40 + i);
  EXPECT_EQ(KernelSeek(handle, -3, KERNEL_SEEK_CURRENT), 5) << "seeks from the current position pass through";
  EXPECT_EQ(KernelSeek(handle, 4, KERNEL_SEEK_SET), 4);
  EXPECT_EQ(nextByte(handle), 44);
  for (int32_t offset : {0, 7, -7}) {
    EXPECT_EQ(KernelSeek(handle, offset, KERNEL_SEEK_END), 25) << "every seek from the end lands on the section end";
  }
  EXPECT_EQ(nextByte(handle), 65) << "reads are not confined to the section";

  int32_t opened = KernelOpen("no/such/file", KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  EXPECT_EQ(opened, handle) << "open yields the file that is already open";
  EXPECT_EQ(nextByte(handle), 40) << "positioned at the section start";
  KernelClose(opened);
  EXPECT_EQ(KernelTestOpenHandles(), 1) << "a sibling's close leaves the file open";
  EXPECT_EQ(nextByte(handle), 41);
  endRedirection();

  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_END), FILE_SIZE);
  EXPECT_EQ(KernelSeek(handle, 10, KERNEL_SEEK_SET), 10);
  EXPECT_EQ(nextByte(handle), 10);
  EXPECT_LT(KernelOpen("no/such/file", KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ), 0);
  KernelClose(handle);
}

// A failed seek must never come back as a position: subtracting a section
// offset that reads as negative (a header field of 2 GiB or more) would
// otherwise turn the kernel's -1 into a plausible value.
TEST_F(SectionRedirection, FailedSeeksStayNegative) {
  struct Case {
    int32_t sectionOffset;
    int32_t seekOffset;
    int32_t expected;  // 0: any negative value
  };
  const Case cases[] = {
      {40, -1000, -41},    // reduced by the section offset like any result
      {0, -1000, -1},
      {-100, 0, 0},        // start + offset is before the file
      {INT_MIN, 0, 0},
      {INT_MAX, 5, 0},     // wraps below zero
  };
  int32_t handle = KernelOpen(countingFile().c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  for (const Case& c : cases) {
    beginRedirection(handle, c.sectionOffset, 10);
    int32_t position = KernelSeek(handle, c.seekOffset, KERNEL_SEEK_SET);
    endRedirection();
    EXPECT_LT(position, 0) << "section offset " << c.sectionOffset;
    if (c.expected != 0) {
      EXPECT_EQ(position, c.expected) << "section offset " << c.sectionOffset;
    }
  }
  KernelTestSetFault(KERNEL_TEST_SEEK, 1, 0, -1);
  beginRedirection(handle, 40, 10);
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_SET), -41);
  endRedirection();
  KernelClose(handle);
}

TEST_F(SectionRedirection, OtherThreadsKeepTheKernelsOwnSeek) {
  std::string path = countingFile();
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  beginRedirection(handle, 40, 25);
  int32_t otherEnd = 0;
  std::thread other([&] { otherEnd = KernelSeek(handle, 0, KERNEL_SEEK_END); });
  other.join();
  EXPECT_EQ(otherEnd, FILE_SIZE);
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_END), 25);
  endRedirection();
  KernelClose(handle);
}

// Threads whose own block cannot be made share the fallback block; their
// redirections must neither mix sections nor leave hooks behind.
TEST_F(SectionRedirection, ThreadsOnTheFallbackBlockStayApart) {
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 2000;
  std::string path = countingFile();
  std::atomic<int> faults{0};
  std::atomic<int> onFallback{0};
  KernelTestSetFault(KERNEL_TEST_ALLOCATE, 1, 1, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
      int32_t sectionOffset = 10 + 20 * t;
      int32_t sectionLength = 5 + t;
      if (handle < 0) {
        faults++;
        return;
      }
      for (int round = 0; round < ROUNDS; ++round) {
        beginRedirection(handle, sectionOffset, sectionLength);
        if (round == 0 && isFallbackBlock(currentBlock())) onFallback++;
        if (KernelSeek(handle, 0, KERNEL_SEEK_SET) != 0) faults++;
        if (nextByte(handle) != sectionOffset) faults++;
        if (KernelSeek(handle, 0, KERNEL_SEEK_END) != sectionLength) faults++;
        endRedirection();
        if (KernelSeek(handle, 0, KERNEL_SEEK_END) != FILE_SIZE) faults++;
      }
      KernelClose(handle);
    });
  }
  for (std::thread& thread : threads) thread.join();
  KernelTestClearFaults();
  EXPECT_EQ(onFallback.load(), THREADS);
  EXPECT_EQ(faults.load(), 0);
}

// A host that calls the module again from inside a delegation (from a row
// callback, say) reaches begin a second time on the same thread: it is
// refused, and the redirection in force goes on unharmed. On the fallback
// block the refusal comes at once instead of waiting for the lock the
// thread holds itself.
TEST_F(SectionRedirection, ANestedBeginIsRefused) {
  std::string path = countingFile();
  for (bool fallback : {false, true}) {
    std::thread([&] {
      int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
      ASSERT_GE(handle, 0);
      if (fallback) KernelTestSetFault(KERNEL_TEST_ALLOCATE, 1, 1, -1);
      ASSERT_TRUE(beginRedirection(handle, 40, 25));
      EXPECT_EQ(isFallbackBlock(currentBlock()), fallback);
      EXPECT_FALSE(beginRedirection(handle, 10, 5));
      EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_END), 25) << "the first section is still in force";
      EXPECT_EQ(KernelSeek(handle, 2, KERNEL_SEEK_SET), 2);
      EXPECT_EQ(nextByte(handle), 42);
      endRedirection();
      EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_END), FILE_SIZE);
      ASSERT_TRUE(beginRedirection(handle, 10, 5)) << "after the end a new redirection may begin";
      EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_END), 5);
      endRedirection();
      KernelTestClearFaults();
      KernelClose(handle);
    }).join();
  }
}

}  // namespace
