// epsconv on a file read through its EPSI preview, as a user meets it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

namespace {

// epsconv names the reader, and its PGM of a preview is the preview's.
TEST(EpsiThroughEpsconv, InfoNamesThePreviewAndConvertKeepsItsPixels) {
  std::string fixture = std::string(EPSI_FIXTURE_DIR) + "/ps2epsi.epsi";
  EpsconvRun info = runEpsconv({"info", fixture});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("40 x 20, 8 bits per pixel, 800 bytes, compression EPSI preview"), std::string::npos)
      << info.out;
  std::string output = testPath("preview.pgm");
  EpsconvRun convert = runEpsconv({"convert", fixture, output});
  EXPECT_EQ(convert.exitCode, 0) << convert.err;
  EXPECT_EQ(readBytes(output), readBytes(std::string(EPSI_FIXTURE_DIR) + "/ps2epsi.pgm"));
}

}  // namespace
