// epsconv against a misbehaving module (fake_filter_module.cpp): rows that
// arrive out of order are put in order, impossible rows and short or
// failed loads end in a sentence without output, and a save that fails
// half-way leaves neither its partial file nor a changed output behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

namespace {

// The 3 x 4 image the fake describes, as a PPM in R, G, B order.
std::string fakeImagePpm() {
  std::string samples;
  for (int r = 0; r < 4; r++)
    for (int x = 0; x < 3; x++) samples += {char(200 + x), char(100 + r), char(10 * r + x)};
  return pnmBytes('6', 3, 4, samples);
}

TEST(EpsconvFakeModule, RowsInAnyOrderAreWrittenTopDown) {
  std::string tool = epsconvWithFakeModule(testFolder());
  for (const char* mode : {"in-order", "reverse", "shuffled"}) {
    SCOPED_TRACE(mode);
    std::string folder = testFolder();
    writeBytes(folder + "/in.eps", std::string("FAKE ") + mode + "\n");
    EpsconvRun run = runEpsconv({"convert", folder + "/in.eps", folder + "/out.ppm"}, tool);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readBytes(folder + "/out.ppm"), fakeImagePpm());
  }
}

// The load's InfoCallback answers for the file epsconv has just probed
// from that probe, and probes any other file the module names.
TEST(EpsconvFakeModule, TheLoadAsksTheHostWithoutASecondProbe) {
  std::string tool = epsconvWithFakeModule(testFolder());
  std::string folder = testFolder();
  writeBytes(folder + "/in.eps", "FAKE ask-host\n");
  writeBytes(folder + "/other.eps", "FAKE other\n");
  EpsconvRun run = runEpsconv({"convert", folder + "/in.eps", folder + "/out.ppm"}, tool);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readBytes(folder + "/out.ppm"), fakeImagePpm());
}

TEST(EpsconvFakeModule, BrokenLoadsFailWithoutOutput) {
  std::string tool = epsconvWithFakeModule(testFolder());
  struct Case {
    const char* mode;
    const char* sentence;
  };
  const Case cases[] = {
      {"duplicate", "row 2 was delivered twice"},
      {"outside", "the module delivered row 7 of an image 4 rows high"},
      {"short", "the module delivered 2 of the image's 4 rows"},
      {"fail", "error code -77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string folder = testFolder();
    writeBytes(folder + "/in.eps", std::string("FAKE ") + c.mode + "\n");
    EpsconvRun run = runEpsconv({"convert", folder + "/in.eps", folder + "/out.png"}, tool);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
    EXPECT_EQ(folderEntries(folder).size(), 1u) << "only the input remains";
  }
}

TEST(EpsconvFakeModule, FailedSaveKeepsTheEarlierOutput) {
  std::string tool = epsconvWithFakeModule(testFolder());
  std::string folder = testFolder();
  writeBytes(folder + "/in.pgm", pnmBytes('5', 2, 2, "abcd"));
  writeBytes(folder + "/out.eps", "earlier output");
  EpsconvRun run = runEpsconv({"convert", folder + "/in.pgm", folder + "/out.eps"}, tool);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "epsconv: " + folder + "/out.eps: the output could not be written in full\n");
  EXPECT_EQ(readBytes(folder + "/out.eps"), "earlier output");
  EXPECT_EQ(folderEntries(folder).size(), 2u) << "the partial file is removed";
}

}  // namespace
