// epsconv's command line: usage errors exit with 2 and say why on stderr;
// help goes to stdout with 0; a missing input is a failure (1) with a
// sentence, and leaves no output behind.
#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

namespace {

TEST(EpsconvUsage, MalformedCommandLinesExitWithTwo) {
  struct Case {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"convert", "only-input.png"}, "convert takes an input and an output file"},
      {{"convert", "a.png", "b.eps", "c.eps"}, "convert takes an input and an output file"},
      {{"info"}, "info takes at least one file"},
      {{"info", "--bogus", "x.eps"}, "unknown option '--bogus'"},
      {{"convert", "--json", "a.png", "b.eps"}, "--json belongs to the info command"},
  };
  for (const Case& c : cases) {
    EpsconvRun run = runEpsconv(c.arguments);
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage: epsconv convert "), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

TEST(EpsconvUsage, HelpGoesToStdoutWithZero) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"info", "--help"}, {"convert", "a", "-h"}}) {
    EpsconvRun run = runEpsconv(arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments[0];
    EXPECT_NE(run.out.find("Usage: epsconv convert "), std::string::npos);
    EXPECT_NE(run.out.find("B, G, R"), std::string::npos) << "the help documents the preview byte order";
    EXPECT_EQ(run.err, "");
  }
}

TEST(EpsconvUsage, VersionGoesToStdoutWithZero) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, {"info", "--version", "missing.eps"}}) {
    EpsconvRun run = runEpsconv(arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("epsconv ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
    EXPECT_EQ(run.err, "");
  }
}

// An option-like name after "--" is a file name.
TEST(EpsconvUsage, DoubleDashEndsOptions) {
  EpsconvRun run = runEpsconv({"info", "--", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "--json: the input file cannot be opened (No such file or directory)\n");
}

TEST(EpsconvUsage, MissingInputFailsWithASentence) {
  std::string folder = testFolder();
  EpsconvRun run = runEpsconv({"convert", folder + "/missing.png", folder + "/out.eps"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "epsconv: " + folder + "/missing.png: the input file cannot be opened (No such file or directory)\n");
  EXPECT_TRUE(folderEntries(folder).empty());
}

// The direction follows the input's content, so the output's name must fit
// it: an image never becomes an EPS file named .png, and an EPS input needs
// an image extension.
TEST(EpsconvUsage, OutputNameMustFitTheDirection) {
  std::string folder = testFolder();
  writeBytes(folder + "/grey.pgm", pnmBytes('5', 1, 1, "\x80"));
  writeBytes(folder + "/picture.eps", "%!PS-Adobe-3.0 EPSF-3.0\n");
  EpsconvRun imageToImage = runEpsconv({"convert", folder + "/grey.pgm", folder + "/out.png"});
  EXPECT_EQ(imageToImage.exitCode, 2);
  EXPECT_NE(imageToImage.err.find("so the output is EPS"), std::string::npos) << imageToImage.err;
  EpsconvRun unknownExtension = runEpsconv({"convert", folder + "/picture.eps", folder + "/out.bmp"});
  EXPECT_EQ(unknownExtension.exitCode, 2);
  EXPECT_NE(unknownExtension.err.find("name it .png, .pgm or .ppm"), std::string::npos) << unknownExtension.err;
  EXPECT_EQ(folderEntries(folder).size(), 2u);
}

}  // namespace
