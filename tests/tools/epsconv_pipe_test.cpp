// epsconv in pipelines, as netpbm and ImageMagick are used: "-" reads
// standard input and writes standard output, the format of a written
// stream comes from --to, and an output name that does not fit what would
// be written is refused before anything is made.
#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

namespace {

const std::string SAMPLES_DIR = EPS_SAMPLES_DIR;

std::string epsconv() { return shellQuoted(besideTestBinary("epsconv")); }

// What people type: cat an EPS file into epsconv and its PGM into pnmfile,
// for a plain raster and for a DOS EPS preview.
TEST(EpsconvPipes, CatThroughConvertIntoPnmfile) {
  for (const char* sample : {"badge.eps", "banner.eps"}) {
    SCOPED_TRACE(sample);
    std::string folder = testFolder();
    EpsconvRun named = runEpsconv({"convert", SAMPLES_DIR + "/" + sample, folder + "/named.pgm"});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    char type = 0;
    int width = 0, height = 0;
    std::string samples;
    ASSERT_TRUE(parsePnm(readBytes(folder + "/named.pgm"), &type, &width, &height, &samples));
    EpsconvRun piped = runShell("cat " + shellQuoted(SAMPLES_DIR + "/" + sample) + " | " + epsconv() +
                                " convert - - --to pgm | pnmfile");
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_NE(piped.out.find("PGM raw, " + std::to_string(width) + " by " + std::to_string(height)),
              std::string::npos)
        << piped.out;
    EpsconvRun bytes = runShell("cat " + shellQuoted(SAMPLES_DIR + "/" + sample) + " | " + epsconv() +
                                " convert --to=pgm - -");
    EXPECT_EQ(bytes.out, readBytes(folder + "/named.pgm")) << "the stream holds the same bytes as the file";
  }
}

// Each direction through the standard streams gives the bytes the same
// conversion gives between named files.
TEST(EpsconvPipes, StreamsHoldWhatFilesHold) {
  struct Case {
    const char* name;
    std::string input;
    const char* outputName;
    const char* to;
  };
  const Case cases[] = {
      {"pgm to eps", SAMPLES_DIR + "/rings.pgm", "out.eps", ""},
      {"ppm to eps with --to", SAMPLES_DIR + "/tiles.ppm", "out.eps", " --to eps"},
      {"eps to png", SAMPLES_DIR + "/badge.eps", "out.png", " --to png"},
      {"preview to ppm", SAMPLES_DIR + "/banner.eps", "out.ppm", " --to ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = testFolder();
    std::string named = folder + "/" + c.outputName;
    EpsconvRun byName = runEpsconv({"convert", c.input, named});
    ASSERT_EQ(byName.exitCode, 0) << byName.err;
    EpsconvRun byStream = runShell(epsconv() + " convert" + c.to + " - - < " + shellQuoted(c.input));
    ASSERT_EQ(byStream.exitCode, 0) << byStream.err;
    EXPECT_EQ(byStream.out, readBytes(named));
    EXPECT_EQ(byStream.err, "");
  }
}

// Refused before anything is written; the input of each case exists.
TEST(EpsconvPipes, OutputsThatDoNotFitAreUsageErrors) {
  std::string folder = testFolder();
  std::string grey = folder + "/grey.pgm", eps = SAMPLES_DIR + "/badge.eps";
  writeBytes(grey, pnmBytes('5', 1, 1, "\x80"));
  struct Case {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Case cases[] = {
      {{"convert", grey, folder + "/a.jpg"}, "so the output is EPS: name it .eps, .epsf, .epsi or .ps, not"},
      {{"convert", grey, folder + "/a.png"}, "so the output is EPS"},
      {{"convert", "--to", "png", grey, folder + "/a.eps"}, "--to png cannot be written from it"},
      {{"convert", eps, "-"}, "needs --to png, pgm or ppm"},
      {{"convert", "--to", "eps", eps, folder + "/a.png"}, "--to eps does not apply"},
      {{"convert", "--to", "ppm", eps, folder + "/a.png"}, "--to ppm does not fit the output name"},
      {{"convert", "--to", "png", eps, eps}, "--to png does not fit the output name"},
      {{"convert", eps, folder + "/a.out"}, "name it .png, .pgm or .ppm, or give --to"},
      {{"convert", "--to", "gif", eps, folder + "/a.gif"}, "--to needs png, pgm, ppm or eps, not 'gif'"},
      {{"convert", "--to"}, "--to needs png, pgm, ppm or eps"},
      {{"info", "--to", "png", eps}, "--to belongs to the convert command"},
      {{"info", "--max-pixels", "5", eps}, "--max-pixels belongs to the convert and thumbnail commands"},
      {{"convert", "--max-pixels", "0", grey, folder + "/a.eps"}, "--max-pixels needs a number of pixels"},
      {{"thumbnail", "-o", folder, eps, folder + "/t.png"}, "-o belongs to the convert command"},
      {{"convert", "-s", "8", eps, folder + "/t.png"}, "-s belongs to the thumbnail command"},
      {{"thumbnail", eps}, "thumbnail takes an input and an output file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EpsconvRun run = runEpsconv(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"grey.pgm"});
  for (const char* extension : {".eps", ".EPSF", ".epsi", ".ps"}) {
    EpsconvRun run = runEpsconv({"convert", grey, folder + "/ok" + extension});
    EXPECT_EQ(run.exitCode, 0) << extension << run.err;
  }
}

// A stream the module does not recognise fails with a sentence that names
// it, and writes nothing to stdout.
TEST(EpsconvPipes, UnrecognisedStandardInputFails) {
  EpsconvRun run = runShell("echo 'just some text' | " + epsconv() + " convert - - --to png");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "epsconv: standard input: the file is not recognised as an EPS image\n");
}

}  // namespace
