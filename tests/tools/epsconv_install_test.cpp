// The installed epsconv: `cmake --install` into a fresh prefix, the tool
// run from there with its runtime set found in lib/epsconv/, the desktop's
// thumbnailer entry run the way a desktop runs it, `make uninstall`, and
// the manual page, which formats without warnings and names the options
// --help names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

// The Exec line split into arguments as the desktop entry format says:
// the value's own escapes first (backslash s, t, n, r and a doubled
// backslash), then words split at blanks, a double-quoted word taken whole
// with a backslash before a quote, a backtick, a dollar sign or a
// backslash inside it. Then the thumbnailer codes: %i the input's path,
// %u its URI, %o the output's path, %s the size, %% a percent sign.
std::vector<std::string> execArguments(const std::string& exec, const std::string& input, const std::string& uri,
                                       const std::string& output, const std::string& size) {
  std::string value;
  for (size_t k = 0; k < exec.size(); k++) {
    if (exec[k] != '\\' || k + 1 == exec.size()) {
      value += exec[k];
      continue;
    }
    char next = exec[++k];
    value += next == 's' ? ' ' : next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t k = 0; k < value.size(); k++) {
    char c = value[k];
    if (quoted) {
      if (c == '\\' && k + 1 < value.size()) word += value[++k];
      else if (c == '"') quoted = false;
      else word += c;
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  for (std::string& argument : words) {
    std::string expanded;
    for (size_t k = 0; k < argument.size(); k++) {
      if (argument[k] != '%' || k + 1 == argument.size()) {
        expanded += argument[k];
        continue;
      }
      char code = argument[++k];
      expanded += code == 'i' ? input : code == 'u' ? uri : code == 'o' ? output : code == 's' ? size
                : code == '%' ? "%" : "";
    }
    argument = expanded;
  }
  return words;
}

// The installed entry as XFCE's tumbler and GNOME's thumbnail factory run
// it: the program by the absolute path the entry names (no PATH), the
// codes replaced, and the output a file the desktop created and keeps
// open, the thumbnail read back through that descriptor. An existing
// output with old bytes in it is written over in place; an unreadable
// input cuts it back to nothing. The prefix has a blank in its name, so
// the Exec line's quoting counts too.
TEST(EpsconvInstall, ThumbnailerEntryRunsAsADesktopRunsIt) {
  std::string prefix = testFolder() + "/with blank";
  EpsconvRun install = runShell(shellQuoted(CMAKE) + " --install " + shellQuoted(BUILD_DIR) + " --prefix " +
                                shellQuoted(prefix) + " >/dev/null");
  ASSERT_EQ(install.exitCode, 0) << install.err;
  std::istringstream entry(readBytes(prefix + "/share/thumbnailers/epsconv.thumbnailer"));
  std::string line, exec, tryExec, mimeTypes, first;
  std::getline(entry, first);
  EXPECT_EQ(first, "[Thumbnailer Entry]");
  while (std::getline(entry, line)) {
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    if (line.rfind("TryExec=", 0) == 0) tryExec = line.substr(8);
    if (line.rfind("MimeType=", 0) == 0) mimeTypes = line.substr(9);
  }
  EXPECT_EQ(tryExec, prefix + "/bin/epsconv");
  for (const char* type : {"image/x-eps;", "application/eps;", "image/eps;", "application/x-eps;"})
    EXPECT_NE(mimeTypes.find(type), std::string::npos) << type;
  EXPECT_EQ(mimeTypes.find("application/postscript"), std::string::npos) << "plain PostScript documents are not ours";

  std::string folder = testFolder();
  std::string input = folder + "/figure one.eps", output = folder + "/thumbnail.png";
  std::string uri = "file://" + folder + "/figure%20one.eps";
  writeBytes(input, readBytes(SAMPLES_DIR + "/banner.eps"));
  struct Case {
    const char* name;
    std::string earlier;  // the output's bytes before the run
    bool readable;
  };
  const Case cases[] = {
      {"fresh empty file", "", true},
      {"file with old bytes", std::string(100000, 'x'), true},
      {"unreadable input", std::string(100, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(output, c.earlier);
    if (!c.readable) writeBytes(input, "not an image\n");
    int kept = open(output.c_str(), O_RDONLY);
    ASSERT_GE(kept, 0);
    std::vector<std::string> words = execArguments(exec, input, uri, output, "24");
    ASSERT_GE(words.size(), 2u) << exec;
    EXPECT_EQ(words[0], prefix + "/bin/epsconv");
    std::string program = words[0];
    words.erase(words.begin());
    EpsconvRun run = runEpsconv(words, program);
    std::string through;
    char buffer[4096];
    for (ssize_t got; (got = pread(kept, buffer, sizeof(buffer), off_t(through.size()))) > 0;)
      through.append(buffer, size_t(got));
    close(kept);
    if (!c.readable) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(through, "") << "no old bytes pass for a thumbnail";
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "") << "-q: nothing but errors";
    PngFacts facts;
    ASSERT_TRUE(readPngFacts(through, &facts)) << "read through the descriptor the desktop kept";
    EXPECT_EQ(through, readBytes(output));
    EXPECT_EQ(std::max(facts.width, facts.height), 24);
    EXPECT_EQ(pngText(facts, "Thumb::URI"), uri);
    EXPECT_NE(pngText(facts, "Thumb::MTime"), "(absent)");
    EXPECT_EQ(pngText(facts, "Thumb::Size"), std::to_string(readBytes(input).size()));
  }
}

// make uninstall removes what the install manifest lists and the runtime
// folder, and nothing else.
TEST(EpsconvInstall, UninstallRemovesWhatWasInstalled) {
  std::string prefix = installIntoFreshPrefix();
  writeBytes(prefix + "/share/thumbnailers/other.thumbnailer", "someone else's");
  EpsconvRun listed = runShell("cd " + shellQuoted(prefix) + " && find \"$PWD\" -type f ! -name other.thumbnailer"
                               " > lib/epsconv/install-manifest.txt && echo \"$PWD/lib/epsconv/install-manifest.txt\""
                               " >> lib/epsconv/install-manifest.txt");
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EpsconvRun run = runShell("make -s -C " + shellQuoted(SOURCE_DIR) + " uninstall PREFIX=" + shellQuoted(prefix));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EpsconvRun left = runShell("cd " + shellQuoted(prefix) + " && find . -type f");
  EXPECT_EQ(left.out, "./share/thumbnailers/other.thumbnailer\n");
  EXPECT_FALSE(fileExists(prefix + "/lib/epsconv"));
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
