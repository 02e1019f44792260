// What fltOutcome tells a host after each probe and load: the reader that
// answered, or the reason a file was refused, for the calling thread only;
// and how the entry treats record sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "interface/codes.h"
#include "interface/outcome_record.h"
#include "interface/records.h"
#include "tests/support/fixtures/eps_fixtures.h"
#include "tests/support/fixtures/tiff_fixtures.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

using eps_fixtures::patternRows;
using eps_fixtures::psFile;
using eps_fixtures::writerShapedFile;

// A 4 x 3 DOS EPS file whose TIFF preview is 4 x 3 grey.
std::string tiffPreviewEps() { return dosEpsWithTiffPreview(psFile("%%EOF\r\n"), handMadeGrey8Tiff(4, 3)); }

// The same file cut short inside its PostScript section, as a truncated
// download leaves it: the header's TIFF section starts past the end.
std::string sectionPastTheEnd() {
  std::string bytes = tiffPreviewEps();
  return bytes.substr(0, 40);
}

// A DOS EPS header that names no preview at all.
std::string withoutPreview() {
  std::string bytes = tiffPreviewEps();
  for (int k = 20; k < 28; k++) bytes[size_t(k)] = 0;
  return bytes;
}

const std::string EVALUATOR_FILE = psFile(
    "/s 4 string def << /ImageType 1 /Width 2 /Height 2 /BitsPerComponent 8 /Decode [0 1]\n"
    "/ImageMatrix [2 0 0 -2 0 2] /DataSource {currentfile s readhexstring pop} >> image\n00112233\nshowpage\n");

struct OutcomeCase {
  const char* name;
  std::string bytes;
  int32_t probeResult;
  int32_t reader;
  int32_t reason;
};

class OutcomeEntry : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(hostOpenFilter(hostDefaultModulePath(), &filter_), 1); }
  void TearDown() override {
    hostCloseFilter(&filter_);
    EXPECT_KERNEL_CLEAN();
  }
  HostFilter filter_ = {};
};

TEST_F(OutcomeEntry, EachProbeNamesItsReaderOrItsReason) {
  ASSERT_NE(filter_.outcome, nullptr);
  const OutcomeCase cases[] = {
      {"an empty file", "", RES_NOT_RECOGNIZED, READER_NONE, REASON_EMPTY_FILE},
      {"a file of 10 bytes", "%!PS-Adobe", RES_NOT_RECOGNIZED, READER_NONE, REASON_SHORT_FILE},
      {"a text file", "This is not PostScript at all, only some words of text.\n", RES_NOT_RECOGNIZED, READER_NONE,
       REASON_NOT_EPS},
      {"a plain raster", writerShapedFile(3, 2, patternRows(3, 2)), RES_SUCCESS, READER_TEXT_SCAN, REASON_NONE},
      {"a dictionary image", EVALUATOR_FILE, RES_SUCCESS, READER_EVALUATOR, REASON_NONE},
      {"a TIFF preview", tiffPreviewEps(), RES_SUCCESS, READER_TIFF_PREVIEW, REASON_NONE},
      {"a section past the end", sectionPastTheEnd(), RES_NOT_RECOGNIZED, READER_TIFF_PREVIEW, REASON_SECTION_OUTSIDE},
      {"a DOS EPS without preview", withoutPreview(), RES_NOT_RECOGNIZED, READER_NONE, REASON_NO_PREVIEW},
  };
  std::string path = testPath("outcome.eps");
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path, c.bytes);
    unsigned char info[IMAGE_INFO_SIZE] = {};
    EXPECT_EQ(hostProbe(&filter_, path.c_str(), info), c.probeResult);
    HostOutcome outcome;
    ASSERT_EQ(hostReadOutcome(&filter_, &outcome), RES_SUCCESS);
    EXPECT_EQ(outcome.reader, c.reader);
    EXPECT_EQ(outcome.reason, c.reason);
  }
}

// The evaluator's refusals say what the program did and where: the
// operator that paints, the unknown name, the error no `stopped` caught,
// the budget spent, no image or a second one.
TEST_F(OutcomeEntry, TheEvaluatorNamesWhatItRefused) {
  struct Case {
    const char* name;
    std::string body;
    int32_t reason;
    const char* detail;
  } cases[] = {
      {"a filled path", "0 0 moveto 10 0 lineto 10 10 lineto fill\n", REASON_PAINTS, "fill"},
      {"a stroked line", "0 0 moveto 10 10 lineto stroke\n", REASON_PAINTS, "stroke"},
      {"text", "/Helvetica findfont 12 scalefont setfont 0 0 moveto (Hi) show\n", REASON_PAINTS, "show"},
      {"an unknown name", "/x 1 def x nosuchoperator\n", REASON_UNKNOWN_NAME, "nosuchoperator"},
      {"an uncaught error", "1 0 div\n", REASON_LANGUAGE_ERROR, "div"},
      {"an endless loop", "{} loop\n", REASON_BUDGET, "evaluation steps"},
      {"no image", "", REASON_NO_IMAGE, ""},
      {"two images", "2 1 8 [2 0 0 -1 0 1] {<0011>} image 2 1 8 [2 0 0 -1 0 1] {<2233>} image\n", REASON_SEVERAL_IMAGES,
       "image"},
  };
  std::string path = testPath("outcome-evaluator.eps");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = "%%BoundingBox: 0 0 10 10\n" + c.body + "showpage\n";
    writeBytes(path, psFile(body));
    unsigned char info[IMAGE_INFO_SIZE] = {};
    EXPECT_EQ(hostProbe(&filter_, path.c_str(), info), RES_NOT_RECOGNIZED);
    HostOutcome outcome;
    ASSERT_EQ(hostReadOutcome(&filter_, &outcome), RES_SUCCESS);
    EXPECT_EQ(outcome.reader, READER_EVALUATOR);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_STREQ(outcome.detail, c.detail);
    if (c.reason == REASON_PAINTS || c.reason == REASON_UNKNOWN_NAME) {
      // The place is where the program stood: just past the operator and
      // the blank that ended its name.
      int32_t at = int32_t(psFile(body).find(c.detail) + std::strlen(c.detail));
      EXPECT_GE(outcome.byteOffset, at);
      EXPECT_LE(outcome.byteOffset, at + 1);
    }
  }
}

// A load names the reader that delivered the rows, whatever the probe the
// host made through its InfoCallback left.
TEST_F(OutcomeEntry, ALoadNamesTheReaderThatDeliveredIt) {
  std::string path = testPath("outcome-load.eps");
  writeBytes(path, EVALUATOR_FILE);
  unsigned char bitmap[BITMAP_RECORD_SIZE] = {};
  HostLoadOptions options = {};
  ASSERT_EQ(hostLoad(&filter_, path.c_str(), bitmap, &options), RES_SUCCESS);
  HostOutcome outcome;
  ASSERT_EQ(hostReadOutcome(&filter_, &outcome), RES_SUCCESS);
  EXPECT_EQ(outcome.reader, READER_EVALUATOR);
  EXPECT_EQ(outcome.reason, REASON_NONE);
  hostBitmapRelease(bitmap);
}

// Two threads probing different files each read their own outcome.
TEST_F(OutcomeEntry, EachThreadReadsItsOwnOutcome) {
  std::string raster = testPath("outcome-raster.eps");
  std::string empty = testPath("outcome-empty.eps");
  writeBytes(raster, writerShapedFile(3, 2, patternRows(3, 2)));
  writeBytes(empty, "");
  HostOutcome first = {}, second = {};
  for (int round = 0; round < 50; round++) {
    std::thread a([&] {
      unsigned char info[IMAGE_INFO_SIZE] = {};
      hostProbe(&filter_, raster.c_str(), info);
      hostReadOutcome(&filter_, &first);
    });
    std::thread b([&] {
      unsigned char info[IMAGE_INFO_SIZE] = {};
      hostProbe(&filter_, empty.c_str(), info);
      hostReadOutcome(&filter_, &second);
    });
    a.join();
    b.join();
    ASSERT_EQ(first.reader, READER_TEXT_SCAN);
    ASSERT_EQ(second.reason, REASON_EMPTY_FILE);
  }
}

// A record below the smallest size is refused and left alone; a smaller
// known size is filled no further than it reaches.
TEST_F(OutcomeEntry, RecordSizesAreHonoured) {
  std::string path = testPath("outcome-sizes.eps");
  writeBytes(path, "");
  unsigned char info[IMAGE_INFO_SIZE] = {};
  hostProbe(&filter_, path.c_str(), info);
  unsigned char record[OUTCOME_RECORD_SIZE + 8];
  std::memset(record, 0xEE, sizeof record);
  recordSet32(record, OutcomeField::recordSize, 8);
  EXPECT_EQ(filter_.outcome(record), ERR_OPTIONS_SIZE);
  EXPECT_EQ(record[OutcomeField::reader], 0xEE);
  EXPECT_EQ(filter_.outcome(nullptr), ERR_OPTIONS_SIZE);
  recordSet32(record, OutcomeField::recordSize, int32_t(OUTCOME_RECORD_MIN_SIZE));
  EXPECT_EQ(filter_.outcome(record), RES_SUCCESS);
  EXPECT_EQ(recordGet32(record, OutcomeField::reason), REASON_EMPTY_FILE);
  EXPECT_EQ(record[OutcomeField::byteOffset], 0xEE) << "nothing past the record's size";
  recordSet32(record, OutcomeField::recordSize, int32_t(OutcomeField::detail + 4));
  EXPECT_EQ(filter_.outcome(record), RES_SUCCESS);
  EXPECT_EQ(record[OutcomeField::detail + 3], 0) << "the detail is terminated within the record";
  EXPECT_EQ(record[OutcomeField::detail + 4], 0xEE);
}

}  // namespace
