// The installed epsconv: `cmake --install` into a fresh prefix, the tool
// run from there with its runtime set found in lib/epsconv/, the desktop's
// thumbnailer entry run the way a desktop runs it, and the manual page,
// which formats without warnings and names the options --help names.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

namespace {

const std::string SAMPLES_DIR = EPS_SAMPLES_DIR;
const std::string BUILD_DIR = EPS_BUILD_DIR;
const std::string CMAKE = EPS_CMAKE_COMMAND;
const std::string SOURCE_DIR = EPS_SOURCE_DIR;

// Installs the build into a fresh prefix; returns the prefix.
std::string installIntoFreshPrefix() {
  std::string prefix = testFolder() + "/prefix";
  EpsconvRun run = runShell(shellQuoted(CMAKE) + " --install " + shellQuoted(BUILD_DIR) + " --prefix " +
                            shellQuoted(prefix) + " >/dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return prefix;
}

TEST(EpsconvInstall, InstalledToolFindsItsRuntimeSet) {
  std::string prefix = installIntoFreshPrefix();
  for (const char* file : {"bin/epsconv", "lib/epsconv/KVXEPSFM.DLL", "lib/epsconv/KVXKERNL.DLL",
                           "lib/epsconv/KVXTIFFM.DLL", "lib/epsconv/KVXWMFFM.DLL",
                           "share/thumbnailers/epsconv.thumbnailer", "share/man/man1/epsconv.1"})
    EXPECT_TRUE(fileExists(prefix + "/" + file)) << file;
  std::string installed = prefix + "/bin/epsconv", folder = testFolder();
  // A raster, a TIFF preview (through the sibling filter) and a save.
  for (const char* sample : {"badge.eps", "banner.eps"}) {
    EpsconvRun run = runEpsconv({"convert", SAMPLES_DIR + "/" + sample, folder + "/" + sample + ".png"}, installed);
    EXPECT_EQ(run.exitCode, 0) << sample << ": " << run.err;
  }
  EpsconvRun save = runEpsconv({"convert", SAMPLES_DIR + "/rings.pgm", folder + "/rings.eps"}, installed);
  EXPECT_EQ(save.exitCode, 0) << save.err;
  EpsconvRun info = runEpsconv({"info", folder + "/rings.eps"}, installed);
  EXPECT_EQ(info.exitCode, 0) << info.err;
}

// The desktop reads Exec, replaces %s, %i and %o by the size, the input
// and the output, and runs the command found on its PATH.
TEST(EpsconvInstall, ThumbnailerEntryRunsAsADesktopRunsIt) {
  std::string prefix = installIntoFreshPrefix();
  std::istringstream entry(readBytes(prefix + "/share/thumbnailers/epsconv.thumbnailer"));
  std::string line, exec, mimeTypes, first;
  std::getline(entry, first);
  EXPECT_EQ(first, "[Thumbnailer Entry]");
  while (std::getline(entry, line)) {
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    if (line.rfind("MimeType=", 0) == 0) mimeTypes = line.substr(9);
  }
  for (const char* type : {"image/x-eps;", "application/postscript;", "image/x-epsf;", "application/eps;"})
    EXPECT_NE(mimeTypes.find(type), std::string::npos) << type;
  std::string folder = testFolder();
  std::string input = folder + "/figure one.eps", output = folder + "/thumb.png";
  writeBytes(input, readBytes(SAMPLES_DIR + "/banner.eps"));
  std::vector<std::string> words;
  std::istringstream split(exec);
  for (std::string word; split >> word;) {
    if (word == "%s") word = "24";
    else if (word == "%i") word = input;
    else if (word == "%o") word = output;
    words.push_back(word);
  }
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words[0], "epsconv") << "found on the desktop's PATH";
  std::string program = prefix + "/bin/" + words[0];
  words.erase(words.begin());
  EpsconvRun run = runEpsconv(words, program);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  PngFacts facts;
  ASSERT_TRUE(readPngFacts(readBytes(output), &facts));
  EXPECT_EQ(std::max(facts.width, facts.height), 24);
  EXPECT_EQ(pngText(facts, "Thumb::URI"), "file://" + folder + "/figure%20one.eps");
  EXPECT_NE(pngText(facts, "Thumb::MTime"), "(absent)");
  EXPECT_EQ(pngText(facts, "Thumb::Size"), std::to_string(readBytes(input).size()));
}

// The options a text names: words that start with one or two dashes and a
// letter, at the start of a word.
std::set<std::string> optionsIn(const std::string& text) {
  std::set<std::string> options;
  std::regex option("(^|[\\s\\[(,])(--?[a-z][a-z-]*)");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) options.insert((*it)[2]);
  return options;
}

TEST(EpsconvManual, FormatsWithoutWarningsAndNamesTheOptionsOfHelp) {
  std::string page = SOURCE_DIR + "/tools/epsconv.1";
  std::string folder = testFolder();
  EpsconvRun man = runShell("LC_ALL=C MANWIDTH=80 man --warnings -l " + shellQuoted(page) + " 2>" +
                            shellQuoted(folder + "/warnings") + " | col -b");
  ASSERT_EQ(man.exitCode, 0) << man.err;
  EXPECT_EQ(readBytes(folder + "/warnings"), "");
  EXPECT_NE(man.out.find("EPSCONV(1)"), std::string::npos);
  EpsconvRun help = runEpsconv({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  std::set<std::string> helpOptions = optionsIn(help.out), manOptions = optionsIn(man.out);
  EXPECT_EQ(manOptions, helpOptions);
  for (const char* option : {"--to", "--max-pixels", "-o", "-s", "--json", "--help", "-h"})
    EXPECT_EQ(helpOptions.count(option), 1u) << option;
}

}  // namespace
