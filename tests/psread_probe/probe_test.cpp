// The probe behind fltInfo: header branches, the raster header scan with
// its definitions and operand resolution, its bounds, and its clean-up
// under allocation and read failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dispatch/probe_dispatch.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/fixtures/eps_fixtures.h"
#include "tests/support/test_files.h"

using namespace eps_fixtures;

namespace {

struct ProbeOutcome {
  int32_t result;
  int32_t format;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  uint32_t imageSize;
  std::string compression;
  std::string following;  // what the file holds from where the probe left it
};

// Writes `bytes` to `path`, opens it through the kernel as the host does
// and makes a ProbeRequest on that handle with a zeroed ImageInfo. Returns
// the handle, which the caller closes.
int32_t openProbeRequest(const std::string& path, const std::string& bytes, std::vector<unsigned char>* imageInfo,
                         unsigned char* request) {
  writeBytes(path, bytes);
  int32_t handle = KernelOpen(path.c_str(), 0x8000, 0x100);
  EXPECT_GE(handle, 0);
  imageInfo->assign(IMAGE_INFO_SIZE, 0);
  std::memset(request, 0, PROBE_REQUEST_SIZE);
  recordSet32(request, ProbeRequestField::handle, handle);
  recordSetPointer(request, ProbeRequestField::imageInfo, imageInfo->data());
  return handle;
}

// Probes `bytes` as a file opened by the host: the ImageInfo starts
// zeroed, and after the probe up to 200 bytes are read from the position
// the probe left.
ProbeOutcome probeBytes(const std::string& bytes) {
  ProbeOutcome outcome = {};
  std::string path = testPath("probe.eps");
  writeBytes(path, bytes);
  int32_t handle = KernelOpen(path.c_str(), 0x8000, 0x100);
  EXPECT_GE(handle, 0);
  std::vector<unsigned char> imageInfo(IMAGE_INFO_SIZE, 0);
  unsigned char request[PROBE_REQUEST_SIZE] = {};
  recordSet32(request, ProbeRequestField::handle, handle);
  recordSetPointer(request, ProbeRequestField::imageInfo, imageInfo.data());

  outcome.result = probeFile(request);

  outcome.format = recordGet32(imageInfo.data(), ImageInfoField::format);
  outcome.width = recordGet32(imageInfo.data(), ImageInfoField::width);
  outcome.height = recordGet32(imageInfo.data(), ImageInfoField::height);
  outcome.bitsPerPixel = recordGet32(imageInfo.data(), ImageInfoField::bitsPerPixel);
  outcome.imageSize = uint32_t(recordGet32(imageInfo.data(), ImageInfoField::imageSize));
  outcome.compression.assign(reinterpret_cast<const char*>(imageInfo.data()) + ImageInfoField::compression);
  char following[200];
  int32_t count = KernelRead(handle, following, sizeof following);
  if (count > 0) outcome.following.assign(following, size_t(count));
  KernelClose(handle);
  return outcome;
}

// The usual raster line for a width x height image at `bits` per sample.
std::string rasterLine(const std::string& width, const std::string& height, const std::string& bits,
                       const std::string& operatorText = "image") {
  return width + " " + height + " " + bits + " [" + width + " 0 0 -" + height + " 0 " + height + "] " +
         READ_PROCEDURE + " " + operatorText + "\r\n";
}

std::string repeated(char character, size_t count) { return std::string(count, character); }

// A text without its final line end.
std::string withoutLineEnd(std::string text) {
  text.resize(text.size() - 2);
  return text;
}

struct ScanCase {
  const char* name;
  std::string body;  // after the header line
  int32_t result;
  int32_t width;  // expected even on failure (0 when never stored)
  int32_t height;
  int32_t bitsPerPixel;  // checked on success only
  uint32_t imageSize;    // checked on success only
};

void expectScan(const ScanCase& scanCase) {
  SCOPED_TRACE(scanCase.name);
  ProbeOutcome outcome = probeBytes(psFile(scanCase.body));
  EXPECT_EQ(outcome.result, scanCase.result);
  EXPECT_EQ(outcome.width, scanCase.width);
  EXPECT_EQ(outcome.height, scanCase.height);
  if (scanCase.result == RES_SUCCESS) {
    EXPECT_EQ(outcome.format, FMT_EPS_RASTER);
    EXPECT_EQ(outcome.bitsPerPixel, scanCase.bitsPerPixel);
    EXPECT_EQ(outcome.imageSize, scanCase.imageSize);
    EXPECT_EQ(outcome.compression, "None");
  } else {
    EXPECT_NE(outcome.format, FMT_EPS_RASTER);
  }
  EXPECT_KERNEL_CLEAN();
}

class RasterProbe : public ::testing::Test {
 protected:
  void TearDown() override {
    KernelTestClearFaults();
    EXPECT_KERNEL_CLEAN();
  }
};

TEST_F(RasterProbe, HeaderDecidesTheBranch) {
  const std::string raster = rasterLine("100", "50", "8");
  struct HeaderCase {
    const char* name;
    std::string bytes;
    int32_t result;
  } cases[] = {
      {"29 bytes of PostScript", std::string("%!PS-Adobe-3.0 EPSF-3.0\r\n100").substr(0, 29), RES_NOT_RECOGNIZED},
      {"empty file", "", RES_NOT_RECOGNIZED},
      {"text that is not PostScript", "%!XX-Adobe-3.0 EPSF-3.0\r\n" + raster, RES_NOT_RECOGNIZED},
      {"PostScript raster", psFile(raster), RES_SUCCESS},
      {"DOS EPS header without previews", std::string("\xC5\xD0\xD3\xC6", 4) + std::string(26, '\0'),
       RES_NOT_RECOGNIZED},
  };
  for (const HeaderCase& headerCase : cases) {
    SCOPED_TRACE(headerCase.name);
    EXPECT_EQ(probeBytes(headerCase.bytes).result, headerCase.result);
    EXPECT_KERNEL_CLEAN();
  }
}

TEST_F(RasterProbe, RasterStatements) {
  const std::string matrix100x50 = " [100 0 0 -50 0 50] ";
  const ScanCase cases[] = {
      {"image", rasterLine("100", "50", "8"), RES_SUCCESS, 100, 50, 8, 5000},
      {"false 3 colorimage", rasterLine("100", "50", "8", "false 3 colorimage"), RES_SUCCESS, 100, 50, 24, 15000},
      {"colorimage at 4 bits", rasterLine("100", "50", "4", "false 3 colorimage"), RES_SUCCESS, 100, 50, 4, 2600},
      {"zero operands take the matrix", std::string("0 0 8 [640 0 0 -480 0 480] ") + READ_PROCEDURE + " image\r\n",
       RES_SUCCESS, 640, 480, 8, 307200},
      {"gsave moves the operands",
       std::string("gsave 10 20 1 [10 0 0 -20 0 20] ") + READ_PROCEDURE + " image grestore\r\n", RES_SUCCESS, 10,
       20, 1, 80},
      {"2^32 wraps to 0 and takes the matrix", "4294967296 50 8" + matrix100x50 + READ_PROCEDURE + " image\r\n",
       RES_SUCCESS, 100, 50, 8, 5000},
      {"names resolve through definitions",
       "/w 100 def\r\n/h 50 def\r\n/b 4 def\r\nw h b [w 0 0 h neg 0 h] " + std::string(READ_PROCEDURE) +
           " image\r\n",
       RES_SUCCESS, 100, 50, 4, 2600},
      {"comments are skipped", "%%Creator: test\r\n%%Pages: 1\r\n" + rasterLine("3", "2", "8"), RES_SUCCESS, 3, 2,
       8, 8},
      {"unknown width name", rasterLine("wide", "50", "8"), RES_NOT_RECOGNIZED, 0, 0, 0, 0},
      {"unknown height name keeps the width", rasterLine("100", "tall", "8"), RES_NOT_RECOGNIZED, 100, 0, 0, 0},
      {"operator alone on the next line",
       "100 50 8 [100 0 0 -50 0 50]\r\n" + std::string(READ_PROCEDURE) + "\r\nimage\r\n", RES_NOT_RECOGNIZED, 0, 0,
       0, 0},
      {"bits per sample 0 has no replacement", rasterLine("100", "50", "0"), RES_NOT_RECOGNIZED, 100, 50, 0, 0},
      // A 32-bit size wraps as the host's own arithmetic does.
      {"size in 32-bit unsigned arithmetic", rasterLine("65536", "65536", "8"), RES_SUCCESS, 65536, 65536, 8, 0},
  };
  for (const ScanCase& scanCase : cases) expectScan(scanCase);
}

// Bounds and missing pieces: each ends with a clear answer and nothing
// read outside a buffer.
TEST_F(RasterProbe, MissingPiecesAreNotRecognised) {
  const std::string longNumber = repeated('1', 150);
  const std::string longName = repeated('x', 150);
  const ScanCase cases[] = {
      {"file ends before the operator", "/w 100 def\r\n100 50 8 [100 0 0 -50 0 50]\r\n", RES_NOT_RECOGNIZED, 0, 0,
       0, 0},
      {"last line without a line end", withoutLineEnd(rasterLine("100", "50", "8")), RES_NOT_RECOGNIZED, 0, 0, 0, 0},
      {"height's replacement word missing", "100 0 8 [100 0 0 image\r\n", RES_NOT_RECOGNIZED, 100, 0, 0, 0},
      {"operand words missing after the offset moved", "/p 100 image def\r\np\r\n", RES_NOT_RECOGNIZED, 0, 0, 0,
       0},
      {"colorimage without room for its count", "/colorimage 5 def\r\ncolorimage\r\n", RES_NOT_RECOGNIZED, 0, 0, 0,
       0},
      {"width word longer than a word buffer", rasterLine(longNumber, "50", "8"), RES_NOT_RECOGNIZED, 0, 0, 0, 0},
      {"long trailing word is cut like any unknown word",
       "100 50 8 [100 0 0 -50 0 50] " + std::string(READ_PROCEDURE) + " image " + longName + "\r\n", RES_SUCCESS,
       100, 50, 8, 5000},
      {"definition without a value used as width",
       "/a def\r\na 50 8 [100 0 0 -50 0 50] " + std::string(READ_PROCEDURE) + " image\r\n", RES_NOT_RECOGNIZED, 0,
       0, 0, 0},
      {"definition without a value draws nothing", "/a def\r\na\r\n" + rasterLine("100", "50", "8"), RES_SUCCESS,
       100, 50, 8, 5000},
      {"empty definition matches nothing", "/def\r\n" + rasterLine("100", "50", "8"), RES_SUCCESS, 100, 50, 8,
       5000},
  };
  for (const ScanCase& scanCase : cases) expectScan(scanCase);
}

// Definitions that lead back to themselves, and a zero that is replaced
// by another zero, end with RES_NOT_RECOGNIZED instead of running forever.
TEST_F(RasterProbe, CyclesEnd) {
  const ScanCase cases[] = {
      {"statement naming itself", "/a a def\r\na\r\n" + rasterLine("100", "50", "8"), RES_NOT_RECOGNIZED, 0, 0, 0,
       0},
      {"two names naming each other", "/a b def\r\n/b a def\r\na\r\n", RES_NOT_RECOGNIZED, 0, 0, 0, 0},
      {"width naming itself", "/a a def\r\n" + rasterLine("a", "50", "8"), RES_NOT_RECOGNIZED, 0, 0, 0, 0},
      {"zero replaced by zero", "100 0 8 [100 0 0 -0 0 0] " + std::string(READ_PROCEDURE) + " image\r\n",
       RES_NOT_RECOGNIZED, 100, 0, 0, 0},
  };
  for (const ScanCase& scanCase : cases) expectScan(scanCase);
}

// The operator search's work over one scan is bounded by the file's size:
// definitions built to make every short statement cut thousands of words
// (here each "x B" becomes "x C u u ... u", cut word by word) exhaust it,
// and the file is not recognised instead of keeping the probe busy. The
// same statement a few times costs nothing unusual and is still read.
TEST_F(RasterProbe, SearchWorkIsBoundedByTheFileSize) {
  std::string manyWords;
  for (int word = 0; word < 2000; word++) manyWords += " u";
  std::string definition = "/B x C" + manyWords + " def\r\n";
  std::string costly;
  for (int statement = 0; statement < 3000; statement++) costly += "x B\r\n";
  expectScan({"3000 statements of 2000 cuts", definition + costly + rasterLine("100", "50", "8"),
              RES_NOT_RECOGNIZED, 0, 0, 0, 0});
  expectScan({"a few of them", definition + "x B\r\nx B\r\n" + rasterLine("100", "50", "8"), RES_SUCCESS, 100,
              50, 8, 5000});
}

// The bounds leave room for the longest chains a full table can hold.
TEST_F(RasterProbe, LongChainsWithinTheTableResolve) {
  std::string operandChain;
  std::string operatorChain;
  for (int link = 1; link < 500; link++) {
    operandChain += "/n" + std::to_string(link) + " n" + std::to_string(link + 1) + " def\r\n";
    operatorChain += "/p" + std::to_string(link) + " p" + std::to_string(link + 1) + " def\r\n";
  }
  operandChain += "/n500 100 def\r\n" + rasterLine("n1", "50", "8");
  operatorChain += "/p500 {100 50 8 [100 0 0 -50 0 50] {currentfile picstr readhexstring pop} image} def\r\np1\r\n";
  expectScan({"500 definitions for one operand", operandChain, RES_SUCCESS, 100, 50, 8, 5000});
  expectScan({"500 definitions for the operator", operatorChain, RES_SUCCESS, 100, 50, 8, 5000});
}

// The table grows with the file: a definition after thousands of others
// is still found, and so is the writer's own drawing procedure after a
// long prologue of definitions.
TEST_F(RasterProbe, DefinitionsAfterThousandsOfOthersAreFound) {
  auto fillers = [](int count) {
    std::string text;
    for (int index = 0; index < count; index++) text += "/f" + std::to_string(index) + " 1 def\r\n";
    return text;
  };
  const std::string tail = "/w 100 def\r\n" + rasterLine("w", "50", "8");
  expectScan({"w is the 501st definition", fillers(500) + tail, RES_SUCCESS, 100, 50, 8, 5000});
  expectScan({"w is the 20001st definition", fillers(20000) + tail, RES_SUCCESS, 100, 50, 8, 5000});
  std::string writer = writerShapedFile(7, 3, patternRows(7, 3));
  size_t prologueEnd = writer.find("/width");
  writer.insert(prologueEnd, fillers(2000));
  ProbeOutcome outcome = probeBytes(writer);
  EXPECT_EQ(outcome.result, RES_SUCCESS);
  EXPECT_EQ(outcome.compression, "None");  // the text scan's answer
  EXPECT_EQ(outcome.width, 7);
  EXPECT_EQ(outcome.height, 3);
}

// The alias made by "bind def" closes later definitions, so the raster
// statement after one stands on its own. A name too long for the alias
// buffer makes no alias: the definition then stays open to the end.
TEST_F(RasterProbe, BindDefAliasClosesDefinitions) {
  const std::string raster = rasterLine("100", "50", "8");
  expectScan({"short alias", "/bd {bind def} bind def\r\n/p {1 2 3} bd\r\n" + raster, RES_SUCCESS, 100, 50, 8, 5000});
  expectScan({"alias too long to keep",
              "/averyverylongname {bind def} bind def\r\n/p {1 2 3} averyverylongname\r\n" + raster,
              RES_NOT_RECOGNIZED, 0, 0, 0, 0});
}

TEST_F(RasterProbe, WriterOutputIsRecognised) {
  struct Size {
    uint32_t width, height;
  } sizes[] = {{1, 1}, {100, 50}, {60, 3}, {7, 1}, {640, 480}, {4000, 2}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<std::string> rows = patternRows(size.width, size.height);
    ProbeOutcome outcome = probeBytes(writerShapedFile(size.width, size.height, rows));
    EXPECT_EQ(outcome.result, RES_SUCCESS);
    EXPECT_EQ(outcome.format, FMT_EPS_RASTER);
    EXPECT_EQ(outcome.width, int32_t(size.width));
    EXPECT_EQ(outcome.height, int32_t(size.height));
    EXPECT_EQ(outcome.bitsPerPixel, 8);
    EXPECT_EQ(outcome.imageSize, 4 * ((size.width * 8 + 31) / 32) * size.height);
    EXPECT_EQ(outcome.compression, "None");
    // The file is left where the hexadecimal data begins.
    std::string firstData = writerRowText(rows[0]).substr(0, 40);
    EXPECT_EQ(outcome.following.substr(0, firstData.size()), firstData);
  }
}

// The writer's file for a bitmap of height 0 resolves its height to the
// literal 0 of the matrix again and again; for width 0 the replacement word
// "[width" names nothing.
TEST_F(RasterProbe, WriterOutputWithoutPixelsIsNotRecognised) {
  ProbeOutcome noRows = probeBytes(writerShapedFile(5, 0, {}));
  EXPECT_EQ(noRows.result, RES_NOT_RECOGNIZED);
  EXPECT_EQ(noRows.width, 5);
  ProbeOutcome noColumns = probeBytes(writerShapedFile(0, 5, patternRows(0, 5)));
  EXPECT_EQ(noColumns.result, RES_NOT_RECOGNIZED);
}

// What the text scan alone answers for `body` after the header line.
int32_t textScanAnswer(const std::string& body) {
  std::string path = testPath("scan.eps");
  writeBytes(path, psFile(body));
  int32_t handle = KernelOpen(path.c_str(), 0x8000, 0x100);
  EXPECT_GE(handle, 0);
  std::vector<unsigned char> imageInfo(IMAGE_INFO_SIZE, 0);
  unsigned char request[PROBE_REQUEST_SIZE] = {};
  recordSet32(request, ProbeRequestField::handle, handle);
  recordSetPointer(request, ProbeRequestField::imageInfo, imageInfo.data());
  int32_t result = probeFileByTextScan(request);
  KernelClose(handle);
  return result;
}

// The text scan claims only what its loader delivers as the page shows
// it: rows that follow the statement in hexadecimal, read by readhexstring
// from the file (written out or through one defined name), top row first,
// one source, and nothing before it that may mirror or turn the page.
// Everything else it declines, for the evaluator to read.
TEST_F(RasterProbe, TextScanDeclinesWhatItCannotLoad) {
  const std::string readhex = READ_PROCEDURE;
  const std::string matrix = "[100 0 0 -50 0 50]";
  auto raster = [&](const std::string& before, const std::string& matrixText, const std::string& source,
                    const std::string& operatorText = "image") {
    return before + "100 50 8 " + matrixText + " " + source + " " + operatorText + "\r\n";
  };
  struct DeclineCase {
    const char* name;
    std::string body;
    int32_t result;
  } cases[] = {
      {"readhexstring written out", raster("", matrix, readhex), RES_SUCCESS},
      {"readhexstring through a name", raster("/p " + readhex + " def\r\n", matrix, "{p}"), RES_SUCCESS},
      {"readhexstring into a string made in place", raster("", matrix, "{currentfile 100 string readhexstring pop}"),
       RES_SUCCESS},
      {"spaced brackets and a real", raster("", "[ 100 0 0 -50.0 0 50 ]", readhex), RES_SUCCESS},
      {"colorimage from one source", raster("", matrix, readhex, "false 3 colorimage"), RES_SUCCESS},
      {"positive scale before", raster("100 50 scale\r\n", matrix, readhex), RES_SUCCESS},
      {"scale by a name two definitions deep", raster("/a 2 def\r\n/b a def\r\nb b scale\r\n", matrix, readhex),
       RES_SUCCESS},
      {"hexadecimal string literal", raster("", matrix, "<00112233>"), RES_NOT_RECOGNIZED},
      {"string literal", raster("", matrix, "(abcd)"), RES_NOT_RECOGNIZED},
      {"undefined procedure name", raster("", matrix, "{s}"), RES_NOT_RECOGNIZED},
      {"name of a string", raster("/s 100 string def\r\n", matrix, "{s}"), RES_NOT_RECOGNIZED},
      {"binary readstring", raster("", matrix, "{currentfile picstr readstring pop}"), RES_NOT_RECOGNIZED},
      {"one source per component", raster("", matrix, readhex + " " + readhex + " " + readhex, "true 3 colorimage"),
       RES_NOT_RECOGNIZED},
      {"matrix by name", raster("/m [100 0 0 -50 0 50] def\r\n", "m", readhex), RES_NOT_RECOGNIZED},
      {"bottom-up matrix", raster("", "[100 0 0 50 0 0]", readhex), RES_NOT_RECOGNIZED},
      {"right-to-left matrix", raster("", "[-100 0 0 -50 100 50]", readhex), RES_NOT_RECOGNIZED},
      {"turned matrix", raster("", "[0 100 50 0 0 0]", readhex), RES_NOT_RECOGNIZED},
      {"matrix name of unknown sign", raster("", "[100 0 0 h 0 50]", readhex), RES_NOT_RECOGNIZED},
      {"mirroring scale before", raster("-1 1 scale\r\n", matrix, readhex), RES_NOT_RECOGNIZED},
      {"scale by a negative name", raster("/s -1 def\r\n1 s scale\r\n", matrix, readhex), RES_NOT_RECOGNIZED},
      {"scale by an expression", raster("72 300 div dup scale\r\n", matrix, readhex), RES_NOT_RECOGNIZED},
      // Every statement may hold a scale: its factors are followed a few
      // names deep, no further.
      {"scale by a name nine definitions deep",
       raster("/a1 a2 def\r\n/a2 a3 def\r\n/a3 a4 def\r\n/a4 a5 def\r\n/a5 a6 def\r\n/a6 a7 def\r\n/a7 a8 def\r\n"
              "/a8 a9 def\r\n/a9 2 def\r\na1 a1 scale\r\n",
              matrix, readhex),
       RES_NOT_RECOGNIZED},
      {"rotate before", raster("90 rotate\r\n", matrix, readhex), RES_NOT_RECOGNIZED},
      {"flip inside the drawing procedure",
       "/p {1 -1 scale 100 50 8 " + matrix + " " + readhex + " image} def\r\np\r\n", RES_NOT_RECOGNIZED},
  };
  for (const DeclineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textScanAnswer(c.body), c.result);
    EXPECT_KERNEL_CLEAN();
  }
}

// Every allocation the probe makes can fail: each gives ERR_NO_MEMORY and
// leaves nothing behind; once nothing more is injected the probe succeeds.
TEST_F(RasterProbe, EveryAllocationFailureIsReported) {
  const std::string file = writerShapedFile(100, 50, patternRows(100, 50));
  const std::string path = testPath("probe.eps");
  int32_t handle = -1;
  std::vector<unsigned char> imageInfo(IMAGE_INFO_SIZE, 0);
  unsigned char request[PROBE_REQUEST_SIZE] = {};
  int32_t result = 0;
  // A first probe gives this thread the block that keeps its outcome, so
  // the sweep counts the probe's own allocations only.
  handle = openProbeRequest(path, file, &imageInfo, request);
  ASSERT_EQ(probeFile(request), RES_SUCCESS);
  KernelClose(handle);
  int failuresSeen = runFaultSweep(
      {KERNEL_TEST_ALLOCATE, -1, 99},
      [&] { handle = openProbeRequest(path, file, &imageInfo, request); },
      [&] { result = probeFile(request); },
      [&](int32_t, bool injected) {
        KernelClose(handle);
        EXPECT_KERNEL_CLEAN();
        if (!injected) {
          EXPECT_EQ(result, RES_SUCCESS);
        } else {
          EXPECT_EQ(result, ERR_NO_MEMORY);
        }
      });
  // The statement buffer, then the definition table's entries, hashes, index and
  // first text block, which hold the writer's six definitions.
  EXPECT_EQ(failuresSeen, 5);
}

// A read that fails anywhere leaves the file unrecognised, or recognised
// correctly: a failure inside the discarded header line only shortens that
// line, and the scan goes on from there.
TEST_F(RasterProbe, EveryReadFailureEndsCleanly) {
  const std::string file = psFile("/w 3 def\r\n" + rasterLine("w", "2", "8"));
  int notRecognised = 0;
  const std::string path = testPath("probe.eps");
  int32_t handle = -1;
  std::vector<unsigned char> imageInfo(IMAGE_INFO_SIZE, 0);
  unsigned char request[PROBE_REQUEST_SIZE] = {};
  int32_t result = 0;
  runFaultSweep(
      {KERNEL_TEST_READ, -1, 999},
      [&] { handle = openProbeRequest(path, file, &imageInfo, request); },
      [&] { result = probeFile(request); },
      [&](int32_t, bool injected) {
        KernelClose(handle);
        EXPECT_KERNEL_CLEAN();
        if (result == RES_SUCCESS) {
          EXPECT_EQ(recordGet32(imageInfo.data(), ImageInfoField::width), 3);
          EXPECT_EQ(recordGet32(imageInfo.data(), ImageInfoField::height), 2);
        } else {
          EXPECT_EQ(result, RES_NOT_RECOGNIZED);
          notRecognised++;
        }
        if (!injected) {
          EXPECT_EQ(result, RES_SUCCESS);
        }
      });
  EXPECT_GT(notRecognised, 0);
}

}  // namespace
