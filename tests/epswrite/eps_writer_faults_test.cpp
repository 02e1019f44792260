// Short and failed writes anywhere in the file: every one turns the result
// into ERR_FILE_WRITE, stops the prologue and the raster, and leaves the
// trailer still attempted; SaveEnd runs once and nothing leaks. The writer
// gathers the file after its first line into pieces of EPS_SINK_CAPACITY
// bytes, one kernel write each.
#include <gtest/gtest.h>

#include <sys/stat.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <vector>

#include "epswrite/eps_sink.h"
#include "epswrite/eps_writer.h"
#include "interface/codes.h"
#include "tests/epswrite/fake_conversion.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

// Saves a scripted `width` x `height` image to `path`; returns writeEps's
// result.
int32_t saveImage(const std::string& path, int32_t width, int32_t height) {
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[SAVE_REQUEST_SIZE];
  fake = FakeConversion();
  scriptFakePatternSave(request, bitmap, path.c_str(), width, height, 7);
  return writeEps(request);
}

// The writes of a complete file, as offsets where each ends: the first
// line on its own; then the prologue and the rows, each row's text put
// into the sink whole, in pieces of at most the sink's capacity, a piece
// ending where the next row would not fit; then "%%Trailer" and
// "showpage" each on its own.
std::vector<size_t> writeEnds(const std::string& full) {
  std::vector<size_t> ends = {full.find("\r\n") + 2};
  size_t pieceStart = ends.back();
  size_t held = full.find("dopic\r\n", full.find("} def\r\n")) + 7 - pieceStart;  // the prologue
  for (const std::string& row : fake.rows) {
    size_t rowLength = hexRowText(row).size();
    if (held + rowLength > size_t(EPS_SINK_CAPACITY)) {
      ends.push_back(pieceStart + held);
      pieceStart = ends.back();
      held = 0;
    }
    held += rowLength;
  }
  ends.push_back(pieceStart + held);
  ends.push_back(ends.back() + std::strlen("%%Trailer\r\n"));
  ends.push_back(full.size());
  return ends;
}

// The nth write failing (or letting only some bytes through) leaves the
// bytes of the writes before it and what the short write let through;
// the raster stops there, and the part of the trailer not yet written
// is still attempted. A small image is one piece; a large one several.
TEST(EpsWriterFaults, EveryWriteIsChecked) {
  const std::string trailer = "%%Trailer\r\n";
  const std::string showpage = "showpage\r\n";
  const std::string path = testPath("short.eps");
  for (int32_t width : {61, 700}) {
    const int32_t height = width == 61 ? 3 : 200;
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    std::string full;
    {
      std::string fullPath = testPath("full.eps");
      ASSERT_EQ(saveImage(fullPath, width, height), RES_SUCCESS);
      full = readBytes(fullPath);
    }
    std::vector<size_t> ends = writeEnds(full);
    int32_t totalWrites = int32_t(ends.size());
    ASSERT_EQ(totalWrites, width == 61 ? 4 : 8);
    for (int32_t shortCount : {-1, 0, 1}) {
      int32_t result = 0;
      runFaultSweep(
          {KERNEL_TEST_WRITE, shortCount, totalWrites + 1}, [] {}, [&] { result = saveImage(path, width, height); },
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
            std::string unwritten = nth <= totalWrites - 2   ? trailer + showpage
                                    : nth == totalWrites - 1 ? showpage
                                                             : "";
            size_t kept = (nth >= 2 ? ends[size_t(nth) - 2] : 0) + size_t(shortCount > 0 ? shortCount : 0);
            EXPECT_TRUE(readBytes(path) == full.substr(0, kept) + unwritten) << "write " << nth;
            // A piece that fell short well before the end leaves rows unasked.
            if (nth <= totalWrites - 4) {
              EXPECT_LT(fake.rowIndices.size(), size_t(height));
            }
          });
    }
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
    scriptFakePatternSave(request, bitmap, path.c_str(), 300, 400);  // several pieces of the sink
    int32_t result = writeEps(request);
    if (result != ERR_FILE_WRITE) _exit(11);
    if (fake.endCalls != 1) _exit(12);
    if (fake.rowIndices.size() >= 400) _exit(13);  // the rows after the fault were skipped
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
// the file holds a prefix of what a complete save writes. The image
// fills several pieces of the writer's sink.
TEST(EpsWriterFaults, FullDiskMidFile) {
  std::string complete;
  {
    std::string path = testPath("complete.eps");
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    unsigned char request[SAVE_REQUEST_SIZE];
    fake = FakeConversion();
    scriptFakePatternSave(request, bitmap, path.c_str(), 300, 400);
    ASSERT_EQ(writeEps(request), RES_SUCCESS);
    complete = readBytes(path);
  }
  std::string folder = smallFileSystem(32);
  if (folder.empty()) GTEST_SKIP() << "no permission to mount a small file system";
  std::string path = folder + "/full.eps";
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[SAVE_REQUEST_SIZE];
  fake = FakeConversion();
  scriptFakePatternSave(request, bitmap, path.c_str(), 300, 400);
  EXPECT_EQ(writeEps(request), ERR_FILE_WRITE);
  EXPECT_EQ(fake.endCalls, 1);
  EXPECT_LT(fake.rowIndices.size(), 400u);
  EXPECT_KERNEL_CLEAN();
  std::string kept = readBytes(path);
  ASSERT_GT(kept.size(), 0u);
  ASSERT_LT(kept.size(), complete.size());
  EXPECT_EQ(kept, complete.substr(0, kept.size()));
}

}  // namespace
