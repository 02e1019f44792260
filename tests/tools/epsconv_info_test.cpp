// `epsconv info`: one line per file, as a sentence or as a JSON object
// that a script can parse, whatever bytes the file name holds.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

namespace {

// A flat JSON object of strings, numbers and booleans, each value kept as
// text (strings unescaped, with \u00XX giving the byte XX as epsconv
// writes it). Returns false for anything else.
bool parseFlatJson(const std::string& text, std::map<std::string, std::string>* fields) {
  size_t k = 0;
  auto skipSpace = [&] {
    while (k < text.size() && (text[k] == ' ' || text[k] == '\n')) k++;
  };
  auto parseString = [&](std::string* out) {
    if (k >= text.size() || text[k] != '"') return false;
    for (k++; k < text.size() && text[k] != '"'; k++) {
      unsigned char c = (unsigned char)text[k];
      if (c < 0x20) return false;
      if (c != '\\') {
        out->push_back(char(c));
        continue;
      }
      if (++k >= text.size()) return false;
      char e = text[k];
      if (e == '"' || e == '\\' || e == '/') out->push_back(e);
      else if (e == 'n') out->push_back('\n');
      else if (e == 'r') out->push_back('\r');
      else if (e == 't') out->push_back('\t');
      else if (e == 'u' && k + 4 < text.size()) {
        unsigned value = unsigned(std::stoul(text.substr(k + 1, 4), nullptr, 16));
        if (value > 0xFF) return false;
        out->push_back(char(value));
        k += 4;
      } else return false;
    }
    if (k >= text.size()) return false;
    k++;
    return true;
  };
  skipSpace();
  if (k >= text.size() || text[k++] != '{') return false;
  for (;;) {
    std::string key, value;
    skipSpace();
    if (!parseString(&key)) return false;
    skipSpace();
    if (k >= text.size() || text[k++] != ':') return false;
    skipSpace();
    if (k < text.size() && text[k] == '"') {
      if (!parseString(&value)) return false;
    } else {
      while (k < text.size() && text[k] != ',' && text[k] != '}') value.push_back(text[k++]);
      if (value != "true" && value != "false" && value.find_first_not_of("-0123456789") != std::string::npos)
        return false;
    }
    (*fields)[key] = value;
    skipSpace();
    if (k < text.size() && text[k] == ',') {
      k++;
      continue;
    }
    if (k < text.size() && text[k] == '}') return true;
    return false;
  }
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Writes a 5 x 3 grey EPS through epsconv at `path`.
void makeEps(const std::string& folder, const std::string& path) {
  writeBytes(folder + "/source.pgm", pnmBytes('5', 5, 3, std::string(15, '\x40')));
  EpsconvRun run = runEpsconv({"convert", folder + "/source.pgm", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
}

TEST(EpsconvInfo, PlainLineDescribesTheImage) {
  std::string folder = testFolder();
  makeEps(folder, folder + "/image.eps");
  EpsconvRun run = runEpsconv({"info", folder + "/image.eps"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, folder + "/image.eps: EPS raster (format 16), 5 x 3, 8 bits per pixel, 24 bytes, compression None\n");
  EXPECT_EQ(run.err, "");
}

// A good EPS (named with a quote, a backslash, a newline and a byte that
// is not UTF-8), a PNG and a missing file: three parseable lines, and exit
// 1 because two files failed.
TEST(EpsconvInfo, JsonLinesParseForEveryFile) {
  std::string folder = testFolder();
#if defined(_WIN32)
  // Windows file names hold no quote, backslash or line end.
  std::string oddName = folder + "/odd name \xff.eps";
#else
  std::string oddName = folder + "/odd \"name\\\n\xff.eps";
#endif
  makeEps(folder, oddName);
  writeBytes(folder + "/picture.png", "\x89PNG\r\n\x1a\n");
  EpsconvRun run = runEpsconv({"info", "--json", oddName, folder + "/picture.png", folder + "/missing.eps"});
  EXPECT_EQ(run.exitCode, 1);
  std::vector<std::string> lines = splitLines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;

  std::map<std::string, std::string> good, png, missing;
  ASSERT_TRUE(parseFlatJson(lines[0], &good)) << lines[0];
#if defined(_WIN32)
  // Windows names are Unicode: the byte the test's ANSI command line holds
  // is the letter y with diaeresis of its code page, written as UTF-8.
  EXPECT_EQ(good["file"], folder + "/odd name \xc3\xbf.eps");
#else
  EXPECT_EQ(good["file"], oddName);
  EXPECT_NE(lines[0].find("\\u00ff"), std::string::npos) << "a stray byte is escaped, keeping the line UTF-8";
#endif
  EXPECT_EQ(good["ok"], "true");
  EXPECT_EQ(good["format"], "16");
  EXPECT_EQ(good["formatName"], "EPS raster");
  EXPECT_EQ(good["width"], "5");
  EXPECT_EQ(good["height"], "3");
  EXPECT_EQ(good["bitsPerPixel"], "8");
  EXPECT_EQ(good["imageSize"], "24");
  EXPECT_EQ(good["compression"], "None");
  EXPECT_EQ(good["reader"], "text scan");

  ASSERT_TRUE(parseFlatJson(lines[1], &png)) << lines[1];
  EXPECT_EQ(png["ok"], "false");
  EXPECT_EQ(png["result"], "0");
  EXPECT_EQ(png["reason"].rfind("the file is not recognised as an EPS image: ", 0), 0u) << png["reason"];
  EXPECT_FALSE(png["reasonCode"].empty()) << "a refusal names its reason";

  ASSERT_TRUE(parseFlatJson(lines[2], &missing)) << lines[2];
  EXPECT_EQ(missing["ok"], "false");
  EXPECT_EQ(missing["result"], "-10");
  EXPECT_EQ(missing["reason"], "the input file cannot be opened (No such file or directory)");
}

}  // namespace

namespace {

// A name that could forge a line, or pass for such a name, is shown as the
// JSON string --json writes; any other name as it is.
TEST(EpsconvInfo, PlainLinesShowOddNamesQuoted) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows file names hold no line end or quote";
#endif
  std::string folder = testFolder();
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"two\nlines.eps", "\"" + folder + "/two\\nlines.eps\""},
      {"stray \xff.eps", "\"" + folder + "/stray \\u00ff.eps\""},
      {"plain \xc3\xbc.eps", folder + "/plain \xc3\xbc.eps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    makeEps(folder, folder + "/" + c.name);
    EpsconvRun run = runEpsconv({"info", folder + "/" + c.name});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.shown + ": EPS raster (format 16), 5 x 3, 8 bits per pixel, 24 bytes, compression None\n");
  }
  writeBytes(folder + "/\"quoted\"", "text");
  EpsconvRun quoted = runShell("cd " + shellQuoted(folder) + " && " + shellQuoted(besideTestBinary("epsconv")) +
                               " info '\"quoted\"'");
  EXPECT_EQ(quoted.out,
            "\"\\\"quoted\\\"\": the file is not recognised as an EPS image: the file is too short to be EPS (under 30 "
            "bytes)\n");
}

// "-" probes standard input; a file the system refuses gives its reason.
TEST(EpsconvInfo, StandardInputAndTheSystemsReason) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: feeds standard input from a shell";
#endif
  std::string folder = testFolder();
  makeEps(folder, folder + "/image.eps");
  std::string epsconv = shellQuoted(besideTestBinary("epsconv"));
  EpsconvRun piped = runShell(epsconv + " info - < " + shellQuoted(folder + "/image.eps"));
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, "-: EPS raster (format 16), 5 x 3, 8 bits per pixel, 24 bytes, compression None\n");
  EpsconvRun folderInput = runEpsconv({"info", folder});
  EXPECT_EQ(folderInput.exitCode, 1);
  EXPECT_EQ(folderInput.out, folder + ": the input file cannot be opened (Is a directory)\n");
  EpsconvRun json = runShell(epsconv + " info --json - < /dev/null");
  EXPECT_EQ(json.out,
            "{\"file\":\"-\",\"ok\":false,\"result\":0,\"reason\":\"the file is not recognised as an EPS image: the "
            "file is empty\",\"reasonCode\":\"empty-file\"}\n");
}

}  // namespace
