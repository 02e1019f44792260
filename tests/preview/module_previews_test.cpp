// DOS EPS files through the shared module as a host uses it: a copy of the
// module, laid out with the fake siblings, is opened by the host stand-in,
// which probes and loads through fltInfo and fltLoad.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "tests/preview/dos_eps_files.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int32_t probeResult;
  int32_t format;
  std::string report;  // the fake sibling's compression text
  int32_t loadResult;
  std::string row;     // the row the sibling delivered
  bool operator==(const Outcome& other) const {
    return probeResult == other.probeResult && format == other.format && report == other.report &&
           loadResult == other.loadResult && row == other.row;
  }
};

int32_t captureRow(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                   int32_t flags) {
  static_cast<std::string*>(context)->assign(reinterpret_cast<const char*>(row), 16);
  return 1;
}

Outcome probeAndLoad(const HostFilter* filter, const std::string& path) {
  Outcome outcome;
  unsigned char imageInfo[IMAGE_INFO_SIZE] = {0};
  unsigned char bitmap[BITMAP_RECORD_SIZE] = {0};
  HostLoadOptions options = {0, 0, captureRow, &outcome.row};
  outcome.probeResult = hostProbe(filter, path.c_str(), imageInfo);
  outcome.format = recordGet32(imageInfo, ImageInfoField::format);
  outcome.report = reinterpret_cast<const char*>(imageInfo + ImageInfoField::compression);
  outcome.loadResult = hostLoad(filter, path.c_str(), bitmap, &options);
  return outcome;
}

class ModulePreviews : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder = testFolder();
    std::string fakes = siblingVariantFolder("full") + "/";
    fs::copy_file(EPS_MODULE_FILE, folder + "/KVXEPSFM.DLL");
    fs::copy_file(fakes + "KVXTIFFM.DLL", folder + "/KVXTIFFM.DLL");
    fs::copy_file(fakes + "KVXWMFFM.DLL", folder + "/KVXWMFFM.DLL");
    ASSERT_EQ(hostOpenFilter((folder + "/KVXEPSFM.DLL").c_str(), &filter), 1);
  }
  void TearDown() override {
    hostCloseFilter(&filter);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0) << "leaked per-thread blocks";
  }
  HostFilter filter;
};

TEST_F(ModulePreviews, ProbeAndLoadGoThroughTheSiblings) {
  std::string postScript = "%!PS-Adobe-3.0 EPSF-3.0\n";
  std::string both = testPath("both.eps");
  std::string wmfOnly = testPath("wmf.eps");
  std::string none = testPath("none.eps");
  writeBytes(both, dosEpsFile(postScript, fakeWmfSection(40, 1), fakeTiffSection(50, 2)));
  writeBytes(wmfOnly, dosEpsFile(postScript, fakeWmfSection(40, 1), ""));
  writeBytes(none, dosEpsHeader(30, 24, 0, 0, 0, 0) + postScript);

  Outcome outcome = probeAndLoad(&filter, both);
  EXPECT_EQ(outcome.probeResult, RES_SUCCESS);
  EXPECT_EQ(outcome.format, FMT_EPS_TIFF_PREVIEW);
  EXPECT_EQ(outcome.report.substr(0, 5), "TIFF ");
  EXPECT_EQ(outcome.loadResult, RES_SUCCESS);
  EXPECT_EQ(outcome.row.substr(0, 5), std::string("TII*\0", 5));

  outcome = probeAndLoad(&filter, wmfOnly);
  EXPECT_EQ(outcome.format, FMT_EPS_WMF_PREVIEW);
  EXPECT_EQ(outcome.loadResult, RES_SUCCESS);
  EXPECT_EQ(outcome.row[0], 'W');

  outcome = probeAndLoad(&filter, none);
  EXPECT_EQ(outcome.probeResult, RES_NOT_RECOGNIZED);
  EXPECT_EQ(outcome.loadResult, ERR_FORMAT) << "the host's InfoCallback does not identify it";
}

// Many threads at once, each with its own block and its own hooks, get what
// one thread gets alone.
TEST_F(ModulePreviews, ConcurrentDelegationsMatchASingleThread) {
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 60;
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    std::string postScript(size_t(10 + 37 * i), '%');
    std::string wmf = i % 3 == 1 ? "" : fakeWmfSection(16 + 5 * i, i);
    std::string tiff = i % 3 == 2 ? "" : fakeTiffSection(12 + 11 * i, 100 + i);
    if (i == 3) tiff = std::string(30, 'x');  // rejected by the TIFF sibling
    files.push_back(testPath("file" + std::to_string(i) + ".eps"));
    writeBytes(files.back(), dosEpsFile(postScript, wmf, tiff));
  }
  std::vector<Outcome> expected;
  int recognised = 0;
  for (const std::string& path : files) {
    expected.push_back(probeAndLoad(&filter, path));
    recognised += expected.back().probeResult == RES_SUCCESS ? 1 : 0;
  }
  EXPECT_EQ(recognised, 5);

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        size_t index = size_t(t + round) % files.size();
        if (!(probeAndLoad(&filter, files[index]) == expected[index])) mismatches++;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(KernelTestLiveBlocks(), 1) << "only the attaching thread's block is left";
}

}  // namespace
