// Files of the kernel stand-in: open flags and permissions, buffered reads
// against seeks, honest write counts, and several threads at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"

#if defined(__has_include)
#if __has_include(<valgrind/helgrind.h>)
#include <valgrind/helgrind.h>
#endif
#endif
#ifndef ANNOTATE_BENIGN_RACE_SIZED
#define ANNOTATE_BENIGN_RACE_SIZED(address, size, text) ((void)0)
#endif

namespace {

constexpr int32_t READ_FLAGS = KERNEL_OPEN_BINARY;
constexpr int32_t CREATE_FLAGS = KERNEL_OPEN_BINARY | KERNEL_OPEN_TRUNCATE | KERNEL_OPEN_CREATE | KERNEL_OPEN_READ_WRITE;

// Bytes 0, 1, 2 ... 250, 0, 1 ... so that every offset is recognisable.
std::string patternBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(i % 251);
  return bytes;
}

class KernelFiles : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_KERNEL_CLEAN(); }
};

#if !defined(_WIN32)
// POSIX only: Windows has no umask and no mode bits beyond read-only
// (checked by CreatedFilesAreReadOnlyWithoutTheWritePermission).

// Mode bits of a file, or -1.
int fileMode(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return -1;
  return int(status.st_mode & 0777);
}

TEST_F(KernelFiles, CreatedFilesGetPermissionsUnderTheUmask) {
  struct Case {
    int32_t permission;
    mode_t umaskBits;
    int expectedMode;
  };
  const Case cases[] = {
      {KERNEL_PERMISSION_WRITE, 022, 0644},
      {KERNEL_PERMISSION_WRITE, 0, 0666},
      {KERNEL_PERMISSION_WRITE | KERNEL_PERMISSION_READ, 077, 0600},
      {KERNEL_PERMISSION_READ, 022, 0444},
  };
  for (const Case& c : cases) {
    std::string path = testPath("created.eps");
    mode_t saved = umask(c.umaskBits);
    int32_t handle = KernelOpen(path.c_str(), CREATE_FLAGS, c.permission);
    umask(saved);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(KernelWrite(handle, "abc", 3), 3);
    KernelClose(handle);
    EXPECT_EQ(fileMode(path), c.expectedMode) << std::oct << c.permission << " umask " << c.umaskBits;
    EXPECT_EQ(readBytes(path), "abc");
  }
}
#else
// Windows keeps one permission bit: a file created without the write
// permission is read-only.
TEST_F(KernelFiles, CreatedFilesAreReadOnlyWithoutTheWritePermission) {
  struct Case {
    int32_t permission;
    bool readOnly;
  };
  const Case cases[] = {
      {KERNEL_PERMISSION_WRITE, false},
      {KERNEL_PERMISSION_WRITE | KERNEL_PERMISSION_READ, false},
      {KERNEL_PERMISSION_READ, true},
  };
  for (const Case& c : cases) {
    std::string path = testPath("created.eps");
    int32_t handle = KernelOpen(path.c_str(), CREATE_FLAGS, c.permission);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(KernelWrite(handle, "abc", 3), 3);
    KernelClose(handle);
    DWORD attributes = GetFileAttributesA(path.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly) << std::hex << c.permission;
    EXPECT_EQ(readBytes(path), "abc");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can be removed
  }
}
#endif

TEST_F(KernelFiles, OpenFlagsMapToReadOnlyReadWriteAndTruncate) {
  std::string path = testPath("data.bin");
  writeBytes(path, "0123456789");

  // Read-only: reads work, writes are refused and change nothing.
  int32_t handle = KernelOpen(path.c_str(), READ_FLAGS, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  char buffer[16] = {};
  EXPECT_EQ(KernelRead(handle, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_LT(KernelWrite(handle, "xx", 2), 0);
  KernelClose(handle);
  EXPECT_EQ(readBytes(path), "0123456789");

  // Read-write without truncate keeps the content and writes in place.
  handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY | KERNEL_OPEN_READ_WRITE, 0);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(KernelSeek(handle, 2, KERNEL_SEEK_SET), 2);
  EXPECT_EQ(KernelWrite(handle, "ab", 2), 2);
  KernelClose(handle);
  EXPECT_EQ(readBytes(path), "01ab456789");

  // The output open truncates an existing file.
  handle = KernelOpen(path.c_str(), CREATE_FLAGS, KERNEL_PERMISSION_WRITE);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_END), 0);
  KernelClose(handle);
  EXPECT_EQ(readBytes(path), "");
}

TEST_F(KernelFiles, RefusedOpensReturnNegative) {
  std::string folder = testFolder();
  std::string existing = folder + "/existing";
  writeBytes(existing, "keep");
  struct Case {
    const char* what;
    std::string name;
    int32_t flags;
  };
  const Case cases[] = {
      {"missing file without create", folder + "/missing", READ_FLAGS},
      {"folder", folder, READ_FLAGS},
      {"empty name", "", READ_FLAGS},
      {"truncate without write access", existing, KERNEL_OPEN_BINARY | KERNEL_OPEN_TRUNCATE},
      {"unknown flag bit", existing, KERNEL_OPEN_BINARY | 0x0008},
      {"both access bits", existing, KERNEL_OPEN_READ_WRITE | 0x0001},
      {"create in a missing folder", folder + "/no/such/file", CREATE_FLAGS},
  };
  for (const Case& c : cases) {
    EXPECT_LT(KernelOpen(c.name.c_str(), c.flags, KERNEL_PERMISSION_WRITE), 0) << c.what;
  }
  EXPECT_LT(KernelOpen(nullptr, READ_FLAGS, KERNEL_PERMISSION_READ), 0);
  EXPECT_EQ(readBytes(existing), "keep");
}

TEST_F(KernelFiles, HandlesAreSmallAndReused) {
  std::string path = testPath("a");
  writeBytes(path, "x");
  int32_t first = KernelOpen(path.c_str(), READ_FLAGS, KERNEL_PERMISSION_READ);
  int32_t second = KernelOpen(path.c_str(), READ_FLAGS, KERNEL_PERMISSION_READ);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_LT(first, 64);
  EXPECT_EQ(KernelTestOpenHandles(), 2);
  KernelClose(first);
  int32_t third = KernelOpen(path.c_str(), READ_FLAGS, KERNEL_PERMISSION_READ);
  EXPECT_EQ(third, first);
  KernelClose(second);
  KernelClose(third);
  // Closed or unknown handles are refused everywhere, without harm.
  char byte;
  const int32_t badHandles[] = {third, -1, 100000};
  for (int32_t bad : badHandles) {
    EXPECT_LT(KernelRead(bad, &byte, 1), 0);
    EXPECT_LT(KernelWrite(bad, "x", 1), 0);
    EXPECT_LT(KernelSeek(bad, 0, KERNEL_SEEK_SET), 0);
    KernelClose(bad);
  }
}

TEST_F(KernelFiles, ReadRefusesBadArguments) {
  std::string path = testPath("a");
  writeBytes(path, "abc");
  int32_t handle = KernelOpen(path.c_str(), READ_FLAGS, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  char buffer[4];
  EXPECT_LT(KernelRead(handle, buffer, -1), 0);
  EXPECT_LT(KernelRead(handle, nullptr, 1), 0);
  EXPECT_EQ(KernelRead(handle, buffer, 0), 0);
  EXPECT_LT(KernelSeek(handle, -1, KERNEL_SEEK_SET), 0);
  EXPECT_LT(KernelSeek(handle, 0, 3), 0);
  EXPECT_LT(KernelSeek(handle, -4, KERNEL_SEEK_END), 0);
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_CURRENT), 0) << "failed seeks leave the position alone";
  EXPECT_EQ(KernelRead(handle, buffer, 4), 3);
  EXPECT_EQ(KernelRead(handle, buffer, 4), 0) << "end of the file";
  KernelClose(handle);
}

TEST_F(KernelFiles, OneByteReadsStayCoherentAcrossSeeks) {
  const std::string content = patternBytes(40000);  // more than two read buffers
  std::string path = testPath("pattern.bin");
  writeBytes(path, content);
  int32_t handle = KernelOpen(path.c_str(), READ_FLAGS, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  unsigned char byte = 0;
  unsigned char again = 0;
  for (int32_t position = 0; position < 40000; position += 997) {
    ASSERT_EQ(KernelSeek(handle, position, KERNEL_SEEK_SET), position);
    ASSERT_EQ(KernelRead(handle, &byte, 1), 1);
    ASSERT_EQ(KernelSeek(handle, -1, KERNEL_SEEK_CURRENT), position);
    ASSERT_EQ(KernelRead(handle, &again, 1), 1);
    ASSERT_EQ(byte, again);
    ASSERT_EQ(byte, (unsigned char)content[position]);
    ASSERT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_CURRENT), position + 1);
  }
  EXPECT_EQ(KernelSeek(handle, -10, KERNEL_SEEK_END), 39990);
  std::string tail(16, '\0');
  EXPECT_EQ(KernelRead(handle, &tail[0], 16), 10);
  EXPECT_EQ(tail.substr(0, 10), content.substr(39990));
  KernelClose(handle);
}

// A seeded random mix of reads of every size, seeks from every origin and
// writes, checked against the same operations on a string.
TEST_F(KernelFiles, RandomReadsSeeksAndWritesMatchAModel) {
  std::string model = patternBytes(70000);
  std::string path = testPath("model.bin");
  writeBytes(path, model);
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY | KERNEL_OPEN_READ_WRITE, 0);
  ASSERT_GE(handle, 0);
  std::mt19937 random(12345);
  const int32_t readSizes[] = {1, 2, 7, 100, 4095, 16383, 16384, 16385, 40000};
  int64_t position = 0;
  std::vector<char> buffer(40000);
  for (int step = 0; step < 3000; ++step) {
    int kind = int(random() % 10);
    if (kind < 5) {
      int32_t size = readSizes[random() % (sizeof(readSizes) / sizeof(readSizes[0]))];
      int64_t available = int64_t(model.size()) - position;
      int32_t expected = int32_t(available <= 0 ? 0 : (available < size ? available : size));
      int32_t got = KernelRead(handle, buffer.data(), size);
      ASSERT_EQ(got, expected) << "step " << step;
      if (expected > 0) {
        ASSERT_EQ(std::string(buffer.data(), size_t(got)), model.substr(size_t(position), size_t(got)));
      }
      position += got;
    } else if (kind < 8) {
      int32_t origin = int32_t(random() % 3);
      int64_t base = origin == KERNEL_SEEK_SET ? 0 : origin == KERNEL_SEEK_CURRENT ? position : int64_t(model.size());
      int32_t offset = int32_t(random() % 80000) - (origin == KERNEL_SEEK_SET ? 0 : 40000);
      int64_t target = base + offset;
      int32_t result = KernelSeek(handle, offset, origin);
      if (target < 0) {
        ASSERT_LT(result, 0);
      } else {
        ASSERT_EQ(result, target) << "step " << step;
        position = target;
      }
    } else {
      std::string data(size_t(1 + random() % 300), char('A' + step % 26));
      ASSERT_EQ(KernelWrite(handle, data.data(), int32_t(data.size())), int32_t(data.size()));
      if (size_t(position) > model.size()) model.resize(size_t(position), '\0');
      model.replace(size_t(position), std::min(data.size(), model.size() - size_t(position)), data);
      position += int64_t(data.size());
    }
    ASSERT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_CURRENT), position) << "step " << step;
  }
  KernelClose(handle);
  EXPECT_EQ(readBytes(path), model);
}

#if !defined(_WIN32)
// POSIX only (fork and setrlimit; Windows has no file-size limit).
// In a child process limited to 1000-byte files (with SIGXFSZ ignored), a
// write that crosses the limit must not report full success.
TEST_F(KernelFiles, WriteAcrossAFileSizeLimitReportsTheShortfall) {
  std::string path = testPath("limited.bin");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    int32_t handle = KernelOpen(path.c_str(), CREATE_FLAGS, KERNEL_PERMISSION_WRITE);
    if (handle < 0) _exit(11);
    std::string chunk(600, 'x');
    if (KernelWrite(handle, chunk.data(), 600) != 600) _exit(12);
    int32_t crossing = KernelWrite(handle, chunk.data(), 600);
    if (crossing == 600) _exit(13);
    if (crossing != 400 && crossing >= 0) _exit(14);
    if (KernelWrite(handle, chunk.data(), 600) >= 1) _exit(15);
    KernelClose(handle);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readBytes(path).size(), 1000u);
}
#endif

TEST_F(KernelFiles, SeveralThreadsOpenReadSeekAndCloseAtOnce) {
  const std::string content = patternBytes(50000);
  std::string path = testPath("shared.bin");
  writeBytes(path, content);
  constexpr int THREADS = 8;
  std::vector<int> mismatches(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random{unsigned(t)};
      std::vector<unsigned char> buffer(20000);
      for (int round = 0; round < 40; ++round) {
        int32_t handle = KernelOpen(path.c_str(), READ_FLAGS, KERNEL_PERMISSION_READ);
        if (handle < 0) {
          ++mismatches[t];
          continue;
        }
        for (int step = 0; step < 50; ++step) {
          int32_t position = int32_t(random() % 50000);
          int32_t size = step % 5 == 0 ? 20000 : int32_t(1 + random() % 64);
          if (KernelSeek(handle, position, KERNEL_SEEK_SET) != position) ++mismatches[t];
          int32_t got = KernelRead(handle, buffer.data(), size);
          int32_t expected = std::min<int32_t>(size, 50000 - position);
          if (got != expected || std::memcmp(buffer.data(), content.data() + position, size_t(expected)) != 0) {
            ++mismatches[t];
          }
        }
        KernelClose(handle);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// One handle shared by threads: each call is whole (no torn reads, no lost
// positions), so the bytes read by all threads together are the file.
TEST_F(KernelFiles, ThreadsSharingAHandleEachGetWholeReads) {
  const std::string content = patternBytes(64000);
  std::string path = testPath("one-handle.bin");
  writeBytes(path, content);
  int32_t handle = KernelOpen(path.c_str(), READ_FLAGS, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  std::vector<std::thread> threads;
  std::vector<int32_t> totals(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      unsigned char buffer[100];
      int32_t got;
      while ((got = KernelRead(handle, buffer, 100)) > 0) totals[t] += got;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(totals[0] + totals[1] + totals[2] + totals[3], 64000);
  KernelClose(handle);
}

}  // namespace

namespace {

// A thread reading a handle alone reads without the lock; another thread
// that then uses the handle takes it over: the bytes both read are the
// file's, in order, with no byte read twice. The hand-over is signalled
// with a relaxed flag only, so a race checker sees no ordering but the
// kernel's own (scripts/thread-check runs the tools; run this test under
// them by hand when changing the kernel's read path).
TEST(KernelFileLeases, AnotherThreadTakesOverAHandleReadAlone) {
  const std::string content = patternBytes(40000);
  std::string path = testPath("lease.bin");
  writeBytes(path, content);
  int32_t handle = KernelOpen(path.c_str(), READ_FLAGS, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  std::atomic<int> stage{0};
  ANNOTATE_BENIGN_RACE_SIZED(&stage, sizeof stage, "the test's own hand-over flag");
  std::string first;
  std::string second;
  std::thread reader([&] {
    unsigned char byte = 0;
    for (int k = 0; k < 3000 && KernelRead(handle, &byte, 1) == 1; k++) first += char(byte);
    stage.store(1, std::memory_order_relaxed);
    while (stage.load(std::memory_order_relaxed) != 2) std::this_thread::yield();
    while (KernelRead(handle, &byte, 1) == 1) first += char(byte);
  });
  while (stage.load(std::memory_order_relaxed) != 1) std::this_thread::yield();
  unsigned char block[500];
  int32_t got = KernelRead(handle, block, int32_t(sizeof block));
  ASSERT_EQ(got, int32_t(sizeof block));
  second.assign(reinterpret_cast<char*>(block), size_t(got));
  stage.store(2, std::memory_order_relaxed);
  reader.join();
  KernelClose(handle);
  EXPECT_EQ(first.substr(0, 3000), content.substr(0, 3000));
  EXPECT_EQ(second, content.substr(3000, 500));
  EXPECT_EQ(first.substr(3000), content.substr(3500));
  EXPECT_KERNEL_CLEAN();
}

}  // namespace

namespace {

// The same hand-over for writes: a thread writing a handle alone gathers
// without the lock; another thread's write in between lands in order.
TEST(KernelFileLeases, AnotherThreadTakesOverAHandleWrittenAlone) {
  const std::string content = patternBytes(8000);
  std::string path = testPath("lease-write.bin");
  int32_t handle = KernelOpen(path.c_str(), CREATE_FLAGS, KERNEL_PERMISSION_WRITE);
  ASSERT_GE(handle, 0);
  std::atomic<int> stage{0};
  ANNOTATE_BENIGN_RACE_SIZED(&stage, sizeof stage, "the test's own hand-over flag");
  int mismatches = 0;
  std::thread writer([&] {
    for (size_t k = 0; k < 3000; k++) mismatches += KernelWrite(handle, &content[k], 1) != 1;
    stage.store(1, std::memory_order_relaxed);
    while (stage.load(std::memory_order_relaxed) != 2) std::this_thread::yield();
    for (size_t k = 3500; k < content.size(); k += 100) mismatches += KernelWrite(handle, &content[k], 100) != 100;
  });
  while (stage.load(std::memory_order_relaxed) != 1) std::this_thread::yield();
  EXPECT_EQ(KernelWrite(handle, &content[3000], 500), 500);
  stage.store(2, std::memory_order_relaxed);
  writer.join();
  KernelClose(handle);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(readBytes(path), content);
  EXPECT_KERNEL_CLEAN();
}

}  // namespace
