// Writes onto a file system that runs out of space: the kernel gathers
// small writes, but only once their space is set aside, so the write whose
// bytes do not fit is the one that reports it, and the file then holds
// exactly the bytes that were reported written.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_files.h"

namespace {

constexpr int32_t CREATE_FLAGS = KERNEL_OPEN_BINARY | KERNEL_OPEN_TRUNCATE | KERNEL_OPEN_CREATE | KERNEL_OPEN_READ_WRITE;

TEST(KernelFullDisk, TheWriteThatDoesNotFitReportsIt) {
  std::string folder = smallFileSystem(64);
  if (folder.empty()) GTEST_SKIP() << "no permission to mount a small file system";
  for (int32_t chunkSize : {1, 130, 1000, 70000}) {
    SCOPED_TRACE(testing::Message() << "writes of " << chunkSize << " bytes");
    std::string path = folder + "/filled.bin";
    std::string chunk(size_t(chunkSize), 'x');
    std::string reported;
    int32_t handle = KernelOpen(path.c_str(), CREATE_FLAGS, KERNEL_PERMISSION_WRITE);
    ASSERT_GE(handle, 0);
    int32_t answer = chunkSize;
    for (int32_t step = 0; answer == chunkSize && step < 1000000; step++) {
      for (int32_t k = 0; k < chunkSize; k++) chunk[size_t(k)] = char('a' + (step + k) % 26);
      answer = KernelWrite(handle, chunk.data(), chunkSize);
      if (answer > 0) reported += chunk.substr(0, size_t(answer));
    }
    EXPECT_LT(answer, chunkSize) << "the disk never filled";
    EXPECT_LE(KernelWrite(handle, chunk.data(), chunkSize), 0) << "a write after the disk filled";
    KernelClose(handle);
    EXPECT_GT(reported.size(), 0u);
    EXPECT_EQ(readBytes(path), reported) << "the file holds other bytes than the writes reported";
    std::remove(path.c_str());
  }
  EXPECT_KERNEL_CLEAN();
}

// What was written and not yet read back is seen by reads, by a seek from
// the end and, once closed, by everyone.
TEST(KernelFullDisk, GatheredBytesAreSeenByReadsAndSeeks) {
  std::string path = testPath("gathered.bin");
  int32_t handle = KernelOpen(path.c_str(), CREATE_FLAGS, KERNEL_PERMISSION_WRITE | KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(KernelWrite(handle, "0123456789", 10), 10);
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_END), 10);
  ASSERT_EQ(KernelSeek(handle, 2, KERNEL_SEEK_SET), 2);
  ASSERT_EQ(KernelWrite(handle, "ab", 2), 2);
  ASSERT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_SET), 0);
  char back[11] = {};
  EXPECT_EQ(KernelRead(handle, back, 10), 10);
  EXPECT_STREQ(back, "01ab456789");
  ASSERT_EQ(KernelWrite(handle, "Z", 1), 1);
  KernelClose(handle);
  EXPECT_EQ(readBytes(path), "01ab456789Z");
  EXPECT_KERNEL_CLEAN();
}

}  // namespace
