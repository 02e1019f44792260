// Output files that others could tamper with: the temporary file is
// written only through its own descriptor and checked before the rename,
// the module's EPS goes into a private folder, an existing output keeps
// its permission bits, and a symbolic link is written through to its
// target. Also the PNG input limits: sizes are refused before decoding.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"
#include "tests/tools/png_test_files.h"

namespace {

const std::string SAMPLES_DIR = EPS_SAMPLES_DIR;

unsigned modeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0xFFFFu;
}

bool isLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

TEST(EpsconvOutputSafety, ExistingOutputKeepsItsPermissionBits) {
  std::string folder = testFolder();
  for (const char* name : {"out.png", "out.eps"}) {
    SCOPED_TRACE(name);
    std::string output = folder + "/" + name;
    writeBytes(output, "earlier");
    chmod(output.c_str(), 0604);
    std::string input = std::string(name) == "out.png" ? SAMPLES_DIR + "/badge.eps" : SAMPLES_DIR + "/rings.pgm";
    EpsconvRun run = runEpsconv({"convert", input, output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(modeOf(output), 0604u);
    EXPECT_NE(readBytes(output), "earlier");
  }
  mode_t mask = umask(0);
  umask(mask);
  EpsconvRun fresh = runEpsconv({"convert", SAMPLES_DIR + "/badge.eps", folder + "/new.png"});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(modeOf(folder + "/new.png"), unsigned(0666 & ~mask));
}

// As cp does: the link stays, its target gets the new content. A link to
// nothing or to a folder is refused and creates nothing.
TEST(EpsconvOutputSafety, SymbolicLinkOutputIsWrittenThroughToItsTarget) {
  std::string folder = testFolder();
  mkdir((folder + "/real").c_str(), 0755);
  writeBytes(folder + "/real/target.png", "earlier");
  ASSERT_EQ(symlink("real/target.png", (folder + "/link.png").c_str()), 0);
  EpsconvRun run = runEpsconv({"convert", SAMPLES_DIR + "/badge.eps", folder + "/link.png"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(isLink(folder + "/link.png"));
  PngFacts facts;
  EXPECT_TRUE(readPngFacts(readBytes(folder + "/real/target.png"), &facts));

  struct Case {
    const char* name;
    const char* target;
    const char* sentence;
  };
  const Case cases[] = {
      {"dangling.png", "nowhere/missing.png", "it is a symbolic link to a file that does not exist"},
      {"folder.png", "real", "it is a symbolic link to a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(symlink(c.target, (folder + "/" + c.name).c_str()), 0);
    EpsconvRun refused = runEpsconv({"convert", SAMPLES_DIR + "/badge.eps", folder + "/" + c.name});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(c.sentence), std::string::npos) << refused.err;
  }
  EXPECT_EQ(folderEntries(folder).size(), 4u) << "real, link.png and the two refused links";
  EXPECT_EQ(folderEntries(folder + "/real"), std::vector<std::string>{"target.png"});
}

// The module's EPS reaches the output by one rename from its folder beside
// the output, wherever the output lies (here also on /dev/shm, a tmpfs
// apart from the temporary folder): the same bytes and permission bits
// every way, through a link too.
TEST(EpsconvOutputSafety, SavedEpsIsTheSameMovedOrCopied) {
  std::string folder = testFolder();
  struct statfs here, shm;
  bool otherFileSystem = statfs(folder.c_str(), &here) == 0 && statfs("/dev/shm", &shm) == 0 &&
                         access("/dev/shm", W_OK) == 0 && here.f_type != shm.f_type;
  std::string shmFolder = "/dev/shm/epsconv-test-" + std::to_string(getpid());
  std::vector<std::string> outputs = {folder + "/moved.eps"};
  mkdir((folder + "/real").c_str(), 0755);
  writeBytes(folder + "/real/target.eps", "earlier");
  chmod((folder + "/real/target.eps").c_str(), 0640);
  ASSERT_EQ(symlink("real/target.eps", (folder + "/link.eps").c_str()), 0);
  outputs.push_back(folder + "/link.eps");
  if (otherFileSystem && mkdir(shmFolder.c_str(), 0700) == 0) outputs.push_back(shmFolder + "/copied.eps");
  std::string expected;
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    EpsconvRun run = runEpsconv({"convert", SAMPLES_DIR + "/rings.pgm", output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string bytes = readBytes(output);
    if (expected.empty()) expected = bytes;
    EXPECT_EQ(bytes, expected);
  }
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(modeOf(folder + "/moved.eps"), unsigned(0666 & ~mask));
  EXPECT_TRUE(isLink(folder + "/link.eps"));
  EXPECT_EQ(modeOf(folder + "/real/target.eps"), 0640u);
  if (outputs.size() == 3) {
    EXPECT_EQ(modeOf(shmFolder + "/copied.eps"), unsigned(0666 & ~mask));
    EXPECT_EQ(folderEntries(shmFolder), std::vector<std::string>{"copied.eps"});
    unlink((shmFolder + "/copied.eps").c_str());
    rmdir(shmFolder.c_str());
  }
  EXPECT_EQ(folderEntries(folder).size(), 3u) << "moved.eps, link.eps and real: no temporary file is left";
}

// Someone who can write the output folder replaces the temporary file by a
// link while the rows arrive: the rows still go to the file epsconv
// created, the swap is noticed before the rename, and the victim is safe.
TEST(EpsconvOutputSafety, TemporaryFileSwappedForALinkIsNeitherFollowedNorRenamed) {
  std::string tool = epsconvWithFakeModule(testFolder());
  std::string folder = testFolder();
  writeBytes(folder + "/in.eps", "FAKE swap\n");
  writeBytes(folder + "/victim", "precious");
  EpsconvRun run = runEpsconv({"convert", folder + "/in.eps", folder + "/out.ppm"}, tool);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("was replaced while it was written"), std::string::npos) << run.err;
  EXPECT_EQ(readBytes(folder + "/victim"), "precious");
  EXPECT_FALSE(fileExists(folder + "/out.ppm"));
  EXPECT_EQ(folderEntries(folder).size(), 2u) << "only the input and the victim remain";
}

// The module writes EPS by name, so it is given a name in a folder only
// this user can enter, made beside the output (never a name in the output
// folder itself); the folder is gone afterwards.
TEST(EpsconvOutputSafety, TheModuleWritesEpsOnlyInAPrivateFolder) {
  std::string tool = epsconvWithFakeModule(testFolder());
  std::string folder = testFolder(), report = testPath("report");
  writeBytes(folder + "/in.pgm", pnmBytes('5', 2, 2, "abcd"));
  setenv("FAKE_SAVE_REPORT", report.c_str(), 1);
  EpsconvRun run = runEpsconv({"convert", folder + "/in.pgm", folder + "/out.eps"}, tool);
  unsetenv("FAKE_SAVE_REPORT");
  EXPECT_EQ(run.exitCode, 1);
  std::string text = readBytes(report);
  size_t lineEnd = text.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << text;
  std::string saveFolder = text.substr(0, lineEnd);
  EXPECT_EQ(text.substr(lineEnd + 1), "700\n");
  EXPECT_NE(saveFolder, folder);
  EXPECT_EQ(saveFolder.rfind(folder + "/out.eps.epsconv-", 0), 0u) << saveFolder;
  EXPECT_FALSE(fileExists(saveFolder));
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"in.pgm"});
}

// A PNG of a signature, an IHDR, one IDAT of a single row byte and an
// IEND: it claims a size and holds next to no pixel data, so an attempt
// to decode it would end in a different message.
std::string pngClaiming(uint32_t width, uint32_t height) {
  auto chunk = [](const std::string& type, const std::string& body) {
    std::string bytes;
    uint32_t length = uint32_t(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char(length >> shift));
    std::string typed = type + body;
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size())));
    bytes += typed;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char(crc >> shift));
    return bytes;
  };
  std::string header;
  for (uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(char(value >> shift));
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
  Bytef data[64];
  uLongf dataLength = sizeof(data);
  const Bytef oneByte[1] = {0};
  compress(data, &dataLength, oneByte, 1);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
         chunk("IDAT", std::string(reinterpret_cast<const char*>(data), dataLength)) + chunk("IEND", "");
}

// 32700 x 32700 grey fits the host's 1 GiB of storage, but its EPS would
// need more than 2 GiB; 20000 x 20000 fits both and meets the pixel limit.
TEST(EpsconvPngLimits, ClaimedSizesAreRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    uint32_t width, height;
    std::vector<std::string> options;
    const char* sentence;
  };
  const Case cases[] = {
      {"beyond 32-bit EPS positions", 32700, 32700, {"--max-pixels", "4000000000"},
       "the image is too large for an EPS file (32700 x 32700), which must stay below 2 GiB"},
      {"beyond the pixel limit", 20000, 20000, {},
       "the image has 400000000 pixels (20000 x 20000), more than the limit of 100000000; --max-pixels raises it"},
      {"beyond a lowered limit", 200, 100, {"--max-pixels=19999"}, "more than the limit of 19999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = testFolder();
    writeBytes(folder + "/in.png", pngClaiming(c.width, c.height));
    std::vector<std::string> arguments = {"convert"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(folder + "/in.png");
    arguments.push_back(folder + "/out.eps");
    EpsconvRun run = runEpsconv(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"in.png"});
  }
  std::string folder = testFolder();
  ASSERT_TRUE(writePng(folder + "/in.png", pngLayout(200, 100, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE,
                                                     std::string(200 * 100, '\x40'))));
  EpsconvRun raised = runEpsconv({"convert", "--max-pixels", "20000", folder + "/in.png", folder + "/out.eps"});
  EXPECT_EQ(raised.exitCode, 0) << raised.err;
}

}  // namespace
