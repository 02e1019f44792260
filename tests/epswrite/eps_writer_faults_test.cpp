// Short and failed writes anywhere in the file: every one turns the result
// into ERR_FILE_WRITE, stops the prologue and the raster, and leaves the
// trailer still attempted; SaveEnd runs once and nothing leaks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>

#include "epswrite/eps_writer.h"
#include "interface/codes.h"
#include "tests/epswrite/fake_conversion.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

constexpr int32_t IMAGE_WIDTH = 61;  // two lines a row: 120 digits, then 2
constexpr int32_t IMAGE_HEIGHT = 3;

// Saves the scripted 61 x 3 image to `path`; returns writeEps's result.
int32_t saveImage(const std::string& path) {
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[SAVE_REQUEST_SIZE];
  fake = FakeConversion();
  scriptFakePatternSave(request, bitmap, path.c_str(), IMAGE_WIDTH, IMAGE_HEIGHT, 7);
  return writeEps(request);
}

// Offset just after the `lines`-th CR LF of `text` (0: the start).
size_t afterLines(const std::string& text, int32_t lines) {
  size_t offset = 0;
  for (int32_t i = 0; i < lines; i++) offset = text.find("\r\n", offset) + 2;
  return offset;
}

// Every write of the file is one line, so the nth write failing leaves the
// first n-1 lines, the bytes the short write let through, and then the
// part of the trailer that was not yet written when the fault struck.
TEST(EpsWriterFaults, EveryWriteIsChecked) {
  std::string full;
  int32_t totalWrites = 0;
  {
    std::string path = testPath("full.eps");
    ASSERT_EQ(saveImage(path), RES_SUCCESS);
    full = readBytes(path);
    for (size_t at = full.find("\r\n"); at != std::string::npos; at = full.find("\r\n", at + 2)) totalWrites++;
    ASSERT_EQ(totalWrites, 1 + 18 + 2 * IMAGE_HEIGHT + 2);
  }
  const std::string trailer = "%%Trailer\r\n";
  const std::string showpage = "showpage\r\n";
  const std::string path = testPath("short.eps");
  for (int32_t shortCount : {-1, 0, 1}) {
    int32_t result = 0;
    runFaultSweep(
        {KERNEL_TEST_WRITE, shortCount, totalWrites + 1}, [] {}, [&] { result = saveImage(path); },
        [&](int32_t nth, bool injected) {
          EXPECT_EQ(fake.endCalls, 1);
          EXPECT_KERNEL_CLEAN();
          if (!injected) {
            EXPECT_EQ(result, RES_SUCCESS);
            EXPECT_EQ(nth, totalWrites + 1);
            return;
          }
          ASSERT_LE(nth, totalWrites);
          EXPECT_EQ(result, ERR_FILE_WRITE);
          std::string unwritten = nth <= totalWrites - 2 ? trailer + showpage : nth == totalWrites - 1 ? showpage : "";
          size_t kept = afterLines(full, nth - 1) + size_t(shortCount > 0 ? shortCount : 0);
          EXPECT_EQ(readBytes(path), full.substr(0, kept) + unwritten);
        });
  }
}

#if !defined(_WIN32)
// POSIX only (fork and setrlimit; Windows has no file-size limit).
// A file-size limit reached in the middle of the raster: the system's
// refusal (SIGXFSZ ignored, so write(2) falls short) becomes ERR_FILE_WRITE.
// Runs in a child process so the limit stays there.
TEST(EpsWriterFaults, FileSizeLimitMidFile) {
  constexpr rlim_t LIMIT = 1500;
  std::string path = testPath("limited.eps");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {LIMIT, LIMIT};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    unsigned char request[SAVE_REQUEST_SIZE];
    fake = FakeConversion();
    scriptFakePatternSave(request, bitmap, path.c_str(), 100, 50);
    int32_t result = writeEps(request);
    if (result != ERR_FILE_WRITE) _exit(11);
    if (fake.endCalls != 1) _exit(12);
    if (fake.rowIndices.size() >= 50) _exit(13);  // the rows after the fault were skipped
    if (KernelTestLiveAllocations() != 0 || KernelTestOpenHandles() != 0) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(rlim_t(info.st_size), LIMIT);
}
#endif

}  // namespace

namespace {

// A disk that fills in the middle of the raster: the write that does not
// fit makes the save ERR_FILE_WRITE, the rows after it are skipped, and
// the file holds a prefix of what a complete save writes.
TEST(EpsWriterFaults, FullDiskMidFile) {
  std::string complete;
  {
    std::string path = testPath("complete.eps");
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    unsigned char request[SAVE_REQUEST_SIZE];
    fake = FakeConversion();
    scriptFakePatternSave(request, bitmap, path.c_str(), 300, 200);
    ASSERT_EQ(writeEps(request), RES_SUCCESS);
    complete = readBytes(path);
  }
  std::string folder = smallFileSystem(32);
  if (folder.empty()) GTEST_SKIP() << "no permission to mount a small file system";
  std::string path = folder + "/full.eps";
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[SAVE_REQUEST_SIZE];
  fake = FakeConversion();
  scriptFakePatternSave(request, bitmap, path.c_str(), 300, 200);
  EXPECT_EQ(writeEps(request), ERR_FILE_WRITE);
  EXPECT_EQ(fake.endCalls, 1);
  EXPECT_LT(fake.rowIndices.size(), 200u);
  EXPECT_KERNEL_CLEAN();
  std::string kept = readBytes(path);
  ASSERT_GT(kept.size(), 0u);
  ASSERT_LT(kept.size(), complete.size());
  EXPECT_EQ(kept, complete.substr(0, kept.size()));
}

}  // namespace
