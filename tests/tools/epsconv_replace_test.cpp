// An output file that exists already is replaced by the finished
// conversion (on Windows through MoveFileExA: the C runtime's rename
// refuses an existing target), with no temporary file left beside it.
#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

namespace {

TEST(EpsconvReplace, AnExistingOutputIsReplacedWhole) {
  std::string folder = testFolder();
  writeBytes(folder + "/in.pgm", pnmBytes('5', 3, 2, std::string("\x00\x40\x80\xc0\xe0\xff", 6)));
  std::string fresh = folder + "/fresh.eps";
  ASSERT_EQ(runEpsconv({"convert", folder + "/in.pgm", fresh}).exitCode, 0);
  struct Case {
    const char* output;
    std::string earlier;
  };
  const Case cases[] = {
      {"out.eps", std::string(100000, 'x')},  // longer than the new file
      {"out.pgm", "old"},                     // shorter, and back from EPS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::string output = folder + "/" + c.output;
    writeBytes(output, c.earlier);
    std::string input = std::string(c.output) == "out.eps" ? folder + "/in.pgm" : fresh;
    EpsconvRun run = runEpsconv({"convert", input, output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (std::string(c.output) == "out.eps") {
      EXPECT_EQ(readBytes(output), readBytes(fresh));
    } else {
      EXPECT_EQ(readBytes(output), readBytes(folder + "/in.pgm"));
    }
  }
  EXPECT_EQ(folderEntries(folder).size(), 4u) << "no temporary file stays";
}

}  // namespace
