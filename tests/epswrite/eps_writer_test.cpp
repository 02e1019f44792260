// The writer's output and its calls of the conversion functions, driven by
// a scripted conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "epswrite/eps_writer.h"
#include "interface/codes.h"
#include "tests/epswrite/fake_conversion.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

class EpsWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeConversion();
    KernelTestClearFaults();
  }
  void TearDown() override {
    KernelTestClearFaults();
    EXPECT_KERNEL_CLEAN();
  }

  // Scripts a conversion of `width` x `height` pattern rows for a bitmap of
  // the same size and saves it; returns writeEps's result.
  int32_t save(int32_t width, int32_t height, int32_t rowOrder = 0) {
    path = testPath("out.eps");
    scriptFakePatternSave(request, bitmap, path.c_str(), width, height, 0, rowOrder);
    return writeEps(request);
  }

  std::string raster(const std::vector<int32_t>& order) {
    std::string text;
    for (int32_t r : order) text += hexRowText(fake.rows[size_t(r)]);
    return text;
  }

  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[SAVE_REQUEST_SIZE];
  std::string path;
};

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A 100 x 50 bitmap: one line of 120 digits and one of 80 per row, a box of
// 125 x 62; the whole file byte for byte.
TEST_F(EpsWriter, HundredByFiftyWritesWholeFile) {
  ASSERT_EQ(save(100, 50), RES_SUCCESS);
  std::string expected = prologueText("100", "50", "125", "62", "125", "62");
  for (int32_t r = 0; r < 50; r++) {
    std::string hex = hexRowText(fake.rows[size_t(r)]);
    ASSERT_EQ(hex.size(), 122u + 82u);
    expected += hex;
  }
  expected += TRAILER_TEXT;
  EXPECT_EQ(readBytes(path), expected);
  EXPECT_EQ(fake.endCalls, 1);
}

// Line lengths (digits, without CR LF) of one row, by row width: full lines
// carry 60 bytes and a row of a multiple of 60 bytes ends in an empty line.
TEST_F(EpsWriter, RowLinesByWidth) {
  struct Case {
    int32_t width;
    std::vector<size_t> lineDigits;
  };
  const Case cases[] = {
      {0, {0}}, {1, {2}}, {59, {118}}, {60, {120, 0}}, {61, {120, 2}}, {120, {120, 120, 0}}, {130, {120, 120, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    fake = FakeConversion();
    ASSERT_EQ(save(c.width, 2), RES_SUCCESS);
    std::string file = readBytes(path);
    std::string prologue = prologueText(std::to_string(c.width), "2", std::to_string(c.width * 5 / 4), "2",
                                        std::to_string(c.width * 5 / 4), "2");
    ASSERT_EQ(file.compare(0, prologue.size(), prologue), 0);
    std::string body = file.substr(prologue.size(), file.size() - prologue.size() - std::strlen(TRAILER_TEXT));
    std::vector<size_t> lengths;
    for (size_t start = 0; start < body.size();) {
      size_t end = body.find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      lengths.push_back(end - start);
      start = end + 2;
    }
    std::vector<size_t> expected = c.lineDigits;
    expected.insert(expected.end(), c.lineDigits.begin(), c.lineDigits.end());
    EXPECT_EQ(lengths, expected);
    EXPECT_EQ(body, raster({0, 1}));
  }
}

TEST_F(EpsWriter, BytesBecomeUppercaseDigitsHighHalfFirst) {
  fake.descriptorWidth = 5;
  fake.descriptorHeight = 1;
  fake.rows = {std::string("\x00\x9A\xA0\xFF\x0B", 5)};
  fakeBitmap(bitmap, 5, 1);
  path = testPath("digits.eps");
  buildFakeSaveRequest(request, path.c_str(), bitmap, 8);
  ASSERT_EQ(writeEps(request), RES_SUCCESS);
  std::string file = readBytes(path);
  EXPECT_NE(file.find("dopic\r\n009AA0FF0B\r\n%%Trailer\r\n"), std::string::npos);
}

// Row order 2 keeps the top image row in the last storage row: the writer
// asks for the indices from height-1 down, and writes them in that order.
// Any other order asks from 0 up.
TEST_F(EpsWriter, RowOrderDecidesIndexOrder) {
  struct Case {
    int32_t rowOrder;
    std::vector<int32_t> indices;
  };
  const Case cases[] = {{ROW_ORDER_BOTTOM_UP, {3, 2, 1, 0}}, {1, {0, 1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowOrder);
    fake = FakeConversion();
    ASSERT_EQ(save(3, 4, c.rowOrder), RES_SUCCESS);
    EXPECT_EQ(fake.rowIndices, c.indices);
    EXPECT_EQ(readBytes(path), prologueText("3", "4", "3", "5", "3", "5") + raster(c.indices) + TRAILER_TEXT);
  }
}

// Without rows the result is SaveStart's own success value; with rows it
// is SaveGetRow's.
TEST_F(EpsWriter, ResultWithAndWithoutRows) {
  fake.startResult = 5;
  EXPECT_EQ(save(7, 0), 5);
  EXPECT_TRUE(fake.rowIndices.empty());
  EXPECT_EQ(readBytes(path), prologueText("7", "0", "8", "0", "8", "0") + TRAILER_TEXT);
  EXPECT_EQ(fake.endCalls, 1);

  fake = FakeConversion();
  fake.startResult = 5;
  EXPECT_EQ(save(7, 1), RES_SUCCESS);
}

// ---- The whole file, from the descriptor's and the bitmap's sizes ----------

// One save of scripted rows: the raster size printed comes from the
// descriptor, the box, the /pixwidth and /pixheight point sizes and the
// row count from the bitmap, and the file is the prologue, every row's
// digits and the trailer.
struct WholeFileCase {
  const char* name;
  int32_t descriptorWidth, descriptorHeight;
  int32_t rowBytes;  // bytes of each scripted row; one row per bitmap row
  bool giveRowData;  // false: SaveStart hands out no row data pointer
  int32_t bitmapWidth, bitmapHeight;
  // The prologue's numbers as printed.
  const char* rasterWidth;
  const char* rasterHeight;
  const char* boxWidth;
  const char* boxHeight;
  const char* pixWidth;
  const char* pixHeight;
};

void PrintTo(const WholeFileCase& c, std::ostream* out) { *out << c.name; }

const WholeFileCase WHOLE_FILE_CASES[] = {
    // The raster size comes from the descriptor, the point size and the
    // row count from the bitmap.
    {"DescriptorGivesRasterSizeBitmapGivesBoxAndRows", 2, 9, 2, true, 40, 3, "2", "9", "50", "3", "50", "3"},
    // A negative descriptor size prints as its unsigned value, and its
    // rows carry no bytes.
    {"NegativeDescriptorSizePrintsUnsignedWithEmptyRows", -1, -2, 0, true, 4, 2, "4294967295", "4294967294", "5", "2",
     "5", "2"},
    // Without row bytes to read, a null row data pointer is harmless.
    {"NoRowDataNeededForEmptyRows", 0, 0, 0, false, 3, 2, "0", "0", "3", "2", "3", "2"},
    // Point sizes are width * 1250 / 1000 in wrapping 32-bit signed
    // arithmetic; the box prints them signed, /pixwidth and /pixheight
    // unsigned.
    {"PointSizeOf3", 1, 1, 1, true, 3, 1, "1", "1", "3", "1", "3", "1"},
    {"PointSizeOf100", 1, 1, 1, true, 100, 1, "1", "1", "125", "1", "125", "1"},
    // 1717986 * 1250 = 2147482500 still fits.
    {"PointSizeOf1717986Fits", 1, 1, 1, true, 1717986, 1, "1", "1", "2147482", "1", "2147482", "1"},
    // 1717987 * 1250 = 2147483750 wraps to -2147483546; / 1000 -> -2147483.
    {"PointSizeOf1717987Wraps", 1, 1, 1, true, 1717987, 1, "1", "1", "-2147483", "1", "4292819813", "1"},
    // 2000000 * 1250 = 2500000000 wraps to -1794967296; / 1000 -> -1794967.
    {"PointSizeOf2000000Wraps", 1, 1, 1, true, 2000000, 1, "1", "1", "-1794967", "1", "4293172329", "1"},
};

class EpsWriterWholeFile : public EpsWriter, public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(EpsWriterWholeFile, PrologueNumbersRowsAndTrailer) {
  const WholeFileCase& c = GetParam();
  fake.descriptorWidth = c.descriptorWidth;
  fake.descriptorHeight = c.descriptorHeight;
  fake.giveRowData = c.giveRowData;
  fake.rows = patternRows(c.rowBytes, c.bitmapHeight);
  fakeBitmap(bitmap, c.bitmapWidth, c.bitmapHeight);
  path = testPath("whole.eps");
  buildFakeSaveRequest(request, path.c_str(), bitmap, 8);
  ASSERT_EQ(writeEps(request), RES_SUCCESS);
  std::vector<int32_t> everyRow;
  for (int32_t r = 0; r < c.bitmapHeight; r++) everyRow.push_back(r);
  EXPECT_EQ(readBytes(path),
            prologueText(c.rasterWidth, c.rasterHeight, c.boxWidth, c.boxHeight, c.pixWidth, c.pixHeight) +
                raster(everyRow) + TRAILER_TEXT);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EpsWriterWholeFile, ::testing::ValuesIn(WHOLE_FILE_CASES),
                         [](const ::testing::TestParamInfo<WholeFileCase>& info) {
                           return std::string(info.param.name);
                         });

// What the writer hands the conversion functions: bits 8, the flags word's
// address (0x800 set before SaveStart), its current value for each row, the
// pass-through values and the state word.
TEST_F(EpsWriter, ConversionArguments) {
  fake.descriptorWidth = 2;
  fake.descriptorHeight = 2;
  fake.rows = patternRows(2, 2);
  fake.startFlagsToAdd = 0x40;
  fake.startState = 77;
  fakeBitmap(bitmap, 2, 2);
  path = testPath("args.eps");
  buildFakeSaveRequest(request, path.c_str(), bitmap, 8);
  recordSet32(request, SaveRequestField::flags, 0x3);
  recordSet32(request, SaveRequestField::passFirst, 0x1111);
  recordSet32(request, SaveRequestField::passSecond, 0x2222);
  ASSERT_EQ(writeEps(request), RES_SUCCESS);

  EXPECT_EQ(fake.startBits, 8);
  EXPECT_EQ(fake.startOne, 1);
  EXPECT_EQ(fake.startFlagsAddress, reinterpret_cast<int32_t*>(request + SaveRequestField::flags));
  EXPECT_EQ(fake.startPassFirst, 0x1111);
  EXPECT_EQ(fake.startPassSecond, 0x2222);
  EXPECT_EQ(fake.rowFlags, (std::vector<int32_t>{0x843, 0x843}));
  EXPECT_EQ(fake.rowOne, 1);
  EXPECT_EQ(fake.rowPassFirst, 0x1111);
  EXPECT_EQ(fake.rowPassSecond, 0x2222);
  EXPECT_EQ(fake.rowState, 77);
  EXPECT_EQ(fake.endCalls, 1);
  EXPECT_EQ(fake.endState, 77);
  EXPECT_TRUE(fake.endFlagsAddressMatched);
  EXPECT_EQ(recordGet32(request, SaveRequestField::flags), 0x843);
}

// The failures before any row, each with its result, what SaveStart and
// SaveEnd saw, the flags word and the file left behind.
TEST_F(EpsWriter, FailuresBeforeTheRows) {
  struct Case {
    const char* name;
    void (*script)(unsigned char* request, unsigned char* bitmap, std::string* path);
    int32_t result;
    int32_t startCalls;
    int32_t flagsAfter;
    const char* file;  // null: no file
  };
  const Case cases[] = {
      {"depth 4 requested",
       [](unsigned char* request, unsigned char*, std::string*) {
         recordSet32(request, SaveRequestField::bitsPerPixel, 4);
       },
       ERR_BITS_PER_PIXEL, 0, 0x10, nullptr},
      {"depth 24 requested",
       [](unsigned char* request, unsigned char*, std::string*) {
         recordSet32(request, SaveRequestField::bitsPerPixel, 24);
       },
       ERR_BITS_PER_PIXEL, 0, 0x10, nullptr},
      {"SaveStart returns 0", [](unsigned char*, unsigned char*, std::string*) { fake.startResult = 0; }, 0, 1,
       0x810, nullptr},
      {"SaveStart returns -3", [](unsigned char*, unsigned char*, std::string*) { fake.startResult = -3; }, -3, 1,
       0x810, nullptr},
      {"output folder missing",
       [](unsigned char* request, unsigned char*, std::string* path) {
         *path = testFolder() + "/missing/out.eps";
         recordSetPointer<const char*>(request, SaveRequestField::fileName, path->c_str());
       },
       ERR_FILE_CREATE, 1, 0x810, nullptr},
      {"open refused by the kernel",
       [](unsigned char*, unsigned char*, std::string*) { KernelTestSetFault(KERNEL_TEST_OPEN, 1, 0, -1); },
       ERR_FILE_CREATE, 1, 0x810, nullptr},
      {"no file name",
       [](unsigned char* request, unsigned char*, std::string*) {
         recordSetPointer<const char*>(request, SaveRequestField::fileName, nullptr);
       },
       ERR_FILE_CREATE, 1, 0x810, nullptr},
      {"line buffer unavailable",
       [](unsigned char*, unsigned char*, std::string*) { KernelTestSetFault(KERNEL_TEST_ALLOCATE, 1, 0, -1); },
       ERR_NO_MEMORY, 1, 0x810, "%!PS-Adobe-3.0 EPSF-3.0\r\n"},
      {"negative height",
       [](unsigned char*, unsigned char* bitmap, std::string*) { recordSet32(bitmap, BitmapField::height, -1); },
       ERR_FORMAT, 0, 0x10, nullptr},
      {"no SaveEnd",
       [](unsigned char* request, unsigned char*, std::string*) {
         recordSetPointer<SaveEndFunction>(request, SaveRequestField::saveEnd, nullptr);
       },
       ERR_FORMAT, 0, 0x10, nullptr},
      {"no bitmap",
       [](unsigned char* request, unsigned char*, std::string*) {
         recordSetPointer<unsigned char*>(request, SaveRequestField::bitmap, nullptr);
       },
       ERR_FORMAT, 0, 0x10, nullptr},
      {"no descriptor", [](unsigned char*, unsigned char*, std::string*) { fake.giveDescriptor = false; },
       ERR_FORMAT, 1, 0x810, nullptr},
      {"no row data", [](unsigned char*, unsigned char*, std::string*) { fake.giveRowData = false; }, ERR_FORMAT,
       1, 0x810, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeConversion();
    path = testPath("fail.eps");
    scriptFakePatternSave(request, bitmap, path.c_str(), 4, 2);
    recordSet32(request, SaveRequestField::flags, 0x10);
    c.script(request, bitmap, &path);
    EXPECT_EQ(writeEps(request), c.result);
    KernelTestClearFaults();
    EXPECT_EQ(fake.startCalls, c.startCalls);
    EXPECT_EQ(fake.endCalls, c.startCalls);
    EXPECT_TRUE(fake.rowIndices.empty());
    EXPECT_EQ(recordGet32(request, SaveRequestField::flags), c.flagsAfter);
    if (c.file == nullptr) {
      EXPECT_FALSE(fileExists(path));
    } else {
      EXPECT_EQ(readBytes(path), c.file);
    }
    EXPECT_KERNEL_CLEAN();
  }
}

// SaveGetRow refusing a row ends the save with its value: the prologue and
// the rows before it stay, no trailer follows.
TEST_F(EpsWriter, RowRefusalEndsWithoutTrailer) {
  struct Case {
    int32_t failRowIndex;
    int32_t failRowResult;
    std::vector<int32_t> rowsKept;
  };
  const Case cases[] = {
      {2, -42, {0, 1}},
      // Anything but 1 refuses, even a positive value.
      {0, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.failRowIndex << " refused with " << c.failRowResult);
    fake = FakeConversion();
    fake.failRowIndex = c.failRowIndex;
    fake.failRowResult = c.failRowResult;
    EXPECT_EQ(save(3, 4), c.failRowResult);
    std::vector<int32_t> asked = c.rowsKept;
    asked.push_back(c.failRowIndex);
    EXPECT_EQ(fake.rowIndices, asked);
    EXPECT_EQ(readBytes(path), prologueText("3", "4", "3", "5", "3", "5") + raster(c.rowsKept));
    EXPECT_EQ(fake.endCalls, 1);
  }
}

// An existing file is replaced, not appended to.
TEST_F(EpsWriter, ReplacesExistingFile) {
  path = testPath("old.eps");
  writeBytes(path, std::string(5000, 'x'));
  scriptFakePatternSave(request, bitmap, path.c_str(), 1, 1);
  ASSERT_EQ(writeEps(request), RES_SUCCESS);
  EXPECT_EQ(readBytes(path), prologueText("1", "1", "1", "1", "1", "1") + raster({0}) + TRAILER_TEXT);
}

}  // namespace
