// Modules loaded the way a host loads them, and a save, probe and load
// round trip through the EPS module's entry points.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "interface/codes.h"
#include "interface/options_record.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string besideExecutable(const char* name) {
  char path[4096];
  hostPathBesideExecutable(name, path, sizeof(path));
  return path;
}

TEST(HostModule, OpensByPathAndLooksUpEntriesByName) {
  std::string defaultPath = hostDefaultModulePath();
  EXPECT_EQ(defaultPath, besideExecutable("KVXEPSFM.DLL"));
  std::string separator = defaultPath.substr(defaultPath.size() - 13, 1);
  EXPECT_TRUE(separator == "/" || separator == "\\") << defaultPath;
  EXPECT_EQ(defaultPath.substr(defaultPath.size() - 12), "KVXEPSFM.DLL");

  HostFilter filter;
  ASSERT_EQ(hostOpenFilter(nullptr, &filter), 1);
  EXPECT_NE(filter.module, nullptr);
  EXPECT_NE(filter.info, nullptr);
  EXPECT_NE(filter.load, nullptr);
  EXPECT_NE(filter.save, nullptr);
  EXPECT_NE(filter.options, nullptr);
  hostCloseFilter(&filter);
  EXPECT_EQ(filter.module, nullptr);

  // A module without the filter entries, and no module at all.
  EXPECT_EQ(hostOpenFilter(besideExecutable("KVXKERNL.DLL").c_str(), &filter), 0);
  EXPECT_EQ(filter.module, nullptr);
  EXPECT_EQ(hostOpenFilter((testFolder() + "/NOSUCH.DLL").c_str(), &filter), 0);
  EXPECT_EQ(filter.info, nullptr);

  char small[8];
  hostPathBesideExecutable("KVXEPSFM.DLL", small, sizeof(small));
  EXPECT_STREQ(small, "");
}

// The sibling filters have fltInfo and fltLoad but no fltSave.
TEST(HostModule, SiblingFilterHasNoSave) {
  std::string tiff = besideExecutable("KVXTIFFM.DLL");
  if (!fileExists(tiff)) GTEST_SKIP() << "no " << tiff;
  HostFilter filter;
  ASSERT_EQ(hostOpenFilter(tiff.c_str(), &filter), 1);
  EXPECT_EQ(filter.save, nullptr);
  EXPECT_EQ(filter.options, nullptr);
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  hostBitmapClear(bitmap);
  EXPECT_EQ(hostSave(&filter, testPath("x.eps").c_str(), bitmap), HOST_ERR_NO_ENTRY);
  HostOptions options = {300, 0, 0, 0, 0};
  EXPECT_EQ(hostSetOptions(&filter, &options), HOST_ERR_NO_ENTRY);
  hostCloseFilter(&filter);
}

TEST(HostModule, ProbeAndInfoCallbackWithoutFile) {
  HostFilter filter;
  ASSERT_EQ(hostOpenFilter(nullptr, &filter), 1);
  unsigned char info[IMAGE_INFO_SIZE] = {};
  EXPECT_EQ(hostProbe(&filter, (testFolder() + "/missing.eps").c_str(), info), ERR_FILE_OPEN);
  EXPECT_EQ(hostProbe(nullptr, "whatever", info), HOST_ERR_NO_ENTRY);
  // Outside hostLoad no probing filter is set.
  EXPECT_EQ(hostInfoCallback("whatever", info, 0, 0), HOST_ERR_NO_ENTRY);
  const HostFilter* previous = hostSetProbingFilter(&filter);
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(hostInfoCallback((testFolder() + "/missing.eps").c_str(), info, 0, 0), ERR_FILE_OPEN);
  hostSetProbingFilter(previous);
  hostCloseFilter(&filter);
}

// A grey image saved through fltSave probes as an 8-bit EPS raster and
// loads back through fltLoad row for row.
TEST(HostModule, SaveProbeLoadRoundTrip) {
  HostFilter filter;
  ASSERT_EQ(hostOpenFilter(nullptr, &filter), 1);
  const int32_t width = 70, height = 4;  // rows longer than one 60-byte line
  unsigned char source[BITMAP_RECORD_SIZE];
  hostBitmapClear(source);
  ASSERT_EQ(hostBitmapCreate(source, width, height, 8), 1);
  for (int32_t r = 0; r < height; r++)
    for (int32_t x = 0; x < width; x++) hostBitmapRow(source, r)[x] = (unsigned char)(r * 61 + x * 3);
  std::string path = testPath("round.eps");
  ASSERT_EQ(hostSave(&filter, path.c_str(), source), RES_SUCCESS);

  unsigned char info[IMAGE_INFO_SIZE] = {};
  ASSERT_EQ(hostProbe(&filter, path.c_str(), info), RES_SUCCESS);
  EXPECT_EQ(recordGet32(info, ImageInfoField::format), FMT_EPS_RASTER);
  EXPECT_EQ(recordGet32(info, ImageInfoField::width), width);
  EXPECT_EQ(recordGet32(info, ImageInfoField::height), height);
  EXPECT_EQ(recordGet32(info, ImageInfoField::bitsPerPixel), 8);

  unsigned char target[BITMAP_RECORD_SIZE];
  hostBitmapClear(target);
  HostLoadOptions options = {7, 1, nullptr, nullptr};  // a read buffer smaller than a line
  ASSERT_EQ(hostLoad(&filter, path.c_str(), target, &options), RES_SUCCESS);
  EXPECT_EQ(recordGet32(target, BitmapField::width), width);
  EXPECT_EQ(recordGet32(target, BitmapField::height), height);
  EXPECT_EQ(recordGet32(target, BitmapField::rowOrder), 0);
  for (int32_t r = 0; r < height; r++) {
    ASSERT_NE(hostBitmapRow(target, r), nullptr);
    EXPECT_EQ(std::memcmp(hostBitmapRow(target, r), hostBitmapRow(source, r), size_t(width)), 0) << "row " << r;
  }
  hostBitmapRelease(target);
  hostBitmapRelease(source);
  hostCloseFilter(&filter);
  EXPECT_EQ(KernelTestLiveHostObjects(), 0);
}

// The options reach the module through its entry and hold for the
// calling thread only: two threads save the same bitmap at the same time
// at different resolutions, and each file has its own box; a thread that
// never set any writes the fixed-size file; a refused record says so.
TEST(HostModule, OptionsHoldForTheCallingThread) {
  HostFilter filter;
  ASSERT_EQ(hostOpenFilter(nullptr, &filter), 1);
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  hostBitmapClear(bitmap);
  ASSERT_EQ(hostBitmapCreate(bitmap, 144, 72, 8), 1);
  std::atomic<int> ready{0};
  std::string paths[2] = {testPath("at72.eps"), testPath("at144.eps")};
  int32_t results[2] = {0, 0};
  auto worker = [&](int index) {
    HostOptions options = {0, 0, index == 0 ? 72 : 144, 0, 0};
    results[index] = hostSetOptions(&filter, &options);
    ready++;
    while (ready.load() < 2) std::this_thread::yield();
    if (results[index] == RES_SUCCESS) results[index] = hostSave(&filter, paths[index].c_str(), bitmap);
  };
  std::thread first(worker, 0);
  std::thread second(worker, 1);
  first.join();
  second.join();
  EXPECT_EQ(results[0], RES_SUCCESS);
  EXPECT_EQ(results[1], RES_SUCCESS);
  EXPECT_NE(readBytes(paths[0]).find("%%BoundingBox: 0 0 144 72\r\n"), std::string::npos);
  EXPECT_NE(readBytes(paths[1]).find("%%BoundingBox: 0 0 72 36\r\n"), std::string::npos);
  std::string fixed = testPath("fixed.eps");
  ASSERT_EQ(hostSave(&filter, fixed.c_str(), bitmap), RES_SUCCESS);
  EXPECT_NE(readBytes(fixed).find("%%BoundingBox: 0 0 180 90\r\n"), std::string::npos);

  HostOptions bad = {0, 0, 0, 5, 0};
  EXPECT_EQ(hostSetOptions(&filter, &bad), ERR_OPTIONS_VALUE);
  unsigned char shortRecord[OPTIONS_RECORD_SIZE] = {};
  recordSet32(shortRecord, OptionsField::recordSize, 6);
  EXPECT_EQ(filter.options(shortRecord), ERR_OPTIONS_SIZE);
  hostBitmapRelease(bitmap);
  hostCloseFilter(&filter);
  EXPECT_EQ(KernelTestLiveHostObjects(), 0);
}

}  // namespace
