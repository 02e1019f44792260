// `convert -o DIR IN...`: every input into the folder under its own name
// with the output format's extension, one line per file, on past a failing
// file, exit 1 when any failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

namespace {

const std::string SAMPLES_DIR = EPS_SAMPLES_DIR;

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(EpsconvMany, EachInputGoesIntoTheFolderAndFailuresDoNotStopTheRest) {
  std::string folder = testFolder();
  std::string out = folder + "/out";
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(folder + "/other");
  writeBytes(folder + "/b.pgm", pnmBytes('5', 2, 1, "\x10\x20"));
  writeBytes(folder + "/other/b.pgm", pnmBytes('5', 1, 1, "\x30"));
  writeBytes(folder + "/notes.txt", "not an image\n");
  std::string badge = SAMPLES_DIR + "/badge.eps", tiles = SAMPLES_DIR + "/tiles.ppm";
  EpsconvRun run = runEpsconv(
      {"convert", "-o", out, badge, folder + "/notes.txt", folder + "/b.pgm", folder + "/other/b.pgm", tiles});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, badge + " -> " + out + "/badge.png\n" + folder + "/b.pgm -> " + out + "/b.eps\n" + tiles +
                         " -> " + out + "/tiles.eps\n");
  EXPECT_EQ(run.err, "epsconv: " + folder + "/notes.txt: the file is not recognised as an EPS image\n" +
                         "epsconv: " + folder + "/other/b.pgm: skipped: " + out +
                         "/b.eps was already written from another input of this run\n");
  EXPECT_EQ(sorted(folderEntries(out)), (std::vector<std::string>{"b.eps", "badge.png", "tiles.eps"}));
  EXPECT_EQ(epsRasterBytes(readBytes(out + "/b.eps")), "\x10\x20") << "the first b.pgm is kept";
  PngFacts facts;
  EXPECT_TRUE(readPngFacts(readBytes(out + "/badge.png"), &facts));
  // -q keeps the errors and drops the lines of the files that worked.
  std::string quietOut = folder + "/quiet";
  std::filesystem::create_directories(quietOut);
  EpsconvRun quiet = runEpsconv({"convert", "-q", "-o", quietOut, badge, folder + "/notes.txt"});
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "epsconv: " + folder + "/notes.txt: the file is not recognised as an EPS image\n");
  EXPECT_EQ(folderEntries(quietOut), std::vector<std::string>{"badge.png"});
}

TEST(EpsconvMany, ToNamesTheExtensionOfEpsInputs) {
  std::string out = testFolder();
  EpsconvRun run = runEpsconv({"convert", "-o", out, "--to", "pgm", SAMPLES_DIR + "/badge.eps",
                               SAMPLES_DIR + "/banner.eps"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(sorted(folderEntries(out)), (std::vector<std::string>{"badge.pgm", "banner.pgm"}));
  char type = 0;
  int width = 0, height = 0;
  std::string samples;
  EXPECT_TRUE(parsePnm(readBytes(out + "/banner.pgm"), &type, &width, &height, &samples));
  EXPECT_EQ(type, '5');
}

TEST(EpsconvMany, FolderAndInputsMustMakeSense) {
  std::string folder = testFolder();
  EpsconvRun missing = runEpsconv({"convert", "-o", folder + "/missing", SAMPLES_DIR + "/badge.eps"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("the output folder does not exist"), std::string::npos) << missing.err;
  EpsconvRun standardInput = runEpsconv({"convert", "-o", folder, "-"});
  EXPECT_EQ(standardInput.exitCode, 2);
  EXPECT_NE(standardInput.err.find("standard input has no name"), std::string::npos) << standardInput.err;
  EpsconvRun noInput = runEpsconv({"convert", "-o", folder});
  EXPECT_EQ(noInput.exitCode, 2);
  EXPECT_TRUE(folderEntries(folder).empty());
}

}  // namespace
