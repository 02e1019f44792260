// CCITTFaxDecode against Ghostscript's CCITTFaxEncode, for every kind of
// coding and the parameters around it (data/fax_cases.txt), across splits,
// and on truncated, corrupt and bomb-like data.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "interface/codes.h"
#include "psimage/filters/ccitt_fax_codes.h"
#include "tests/psimage_filters/filter_test_support.h"
#include "tests/support/test_files.h"

namespace {

class CcittFaxDecode : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_KERNEL_CLEAN(); }
};

struct FaxCase {
  std::string name;
  FilterParameters parameters;
  int32_t rowsEncoded;  // the Rows the data was encoded with
  std::string expected;
};

std::string invert(std::string bytes) {
  for (char& byte : bytes) byte = char(~byte);
  return bytes;
}

std::vector<FaxCase> faxCases() {
  std::vector<FaxCase> cases;
  std::ifstream list(std::string(FILTER_TEST_DATA) + "/fax_cases.txt");
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    FaxCase c;
    std::string bitmap;
    c.parameters = defaultParameters();
    fields >> c.name >> c.parameters.k >> c.parameters.encodedByteAlign >> c.parameters.endOfLine >>
        c.parameters.endOfBlock >> c.parameters.blackIs1 >> c.parameters.columns >> c.parameters.rows >> bitmap;
    c.rowsEncoded = c.parameters.rows;
    c.expected = readDataFile(bitmap);
    if (c.parameters.blackIs1) c.expected = invert(c.expected);
    // Rows is needed only where the data has no end of block.
    if (c.parameters.endOfBlock) c.parameters.rows = 0;
    cases.push_back(c);
  }
  return cases;
}

TEST_F(CcittFaxDecode, CodeListsArePrefixFree) {
  std::vector<FaxLookup> lookup(1 << FAX_RUN_LOOKUP_BITS);
  EXPECT_EQ(faxBuildRunLookup(lookup.data(), 0), 1);
  EXPECT_EQ(faxBuildRunLookup(lookup.data(), 1), 1);
  EXPECT_EQ(faxBuildModeLookup(lookup.data()), 1);
}

TEST_F(CcittFaxDecode, DecodesGhostscriptDataAcrossEverySplit) {
  std::vector<FaxCase> cases = faxCases();
  ASSERT_GE(cases.size(), 15u);
  for (const FaxCase& c : cases) {
    std::string packed = readDataFile("fax/" + c.name);
    for (int32_t chunk : {1, 2, 3, 4096}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
      Decoded decoded = decodeAll(FAX_FILTER, packed, c.parameters, chunk, chunk == 2 ? 7 : 4096);
      ASSERT_EQ(decoded.openResult, RES_SUCCESS);
      EXPECT_EQ(decoded.result, 0);
      EXPECT_EQ(decoded.repeated, 0);
      ASSERT_EQ(decoded.bytes.size(), c.expected.size());
      EXPECT_TRUE(decoded.bytes == c.expected);
    }
  }
}

// Rows stops the data early; without it and without an end of block the
// data ends where the input does.
TEST_F(CcittFaxDecode, RowsAndEndOfBlockEndTheData) {
  std::string packed = readDataFile("fax/g4.fax");
  std::string expected = readDataFile("fax203.raw");
  size_t rowBytes = (203 + 7) / 8;
  FilterParameters parameters = defaultParameters();
  parameters.k = -1;
  parameters.columns = 203;
  parameters.rows = 10;
  Decoded decoded = decodeAll(FAX_FILTER, packed, parameters);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_TRUE(decoded.bytes == expected.substr(0, rowBytes * 10));
  parameters.rows = 0;
  parameters.endOfBlock = 0;  // the end of block then reads as rows that do not decode
  decoded = decodeAll(FAX_FILTER, packed, parameters);
  EXPECT_TRUE(expected.compare(0, decoded.bytes.size(), decoded.bytes) == 0);
  EXPECT_GE(decoded.bytes.size(), expected.size());
}

// The end of block is taken whole and no further, with or without Rows:
// what is handed back is the program after the data, from its first byte.
// With both (ImageMagick writes Group 4 data so) the data stops at the last
// row, yet the end of block written after it is still taken; data encoded
// without one is left as it is after its rows. Past the end of block, the
// fill to the byte boundary and a newline must not read as one more end of
// line.
TEST_F(CcittFaxDecode, EndOfBlockIsTakenWholeAndNoFurther) {
  const std::string trailer = "\n%%EndData\nend\n%%EOF\n";
  for (const FaxCase& c : faxCases()) {
    std::string file = readDataFile("fax/" + c.name) + trailer;
    FilterParameters parameters = c.parameters;
    parameters.endOfBlock = 1;
    std::vector<int32_t> rowsGiven = {c.rowsEncoded};
    if (c.parameters.endOfBlock) rowsGiven.push_back(0);  // without one, the rows would run on into the text
    for (int32_t rows : rowsGiven) {
      for (int32_t chunk : {1, 4096}) {
        SCOPED_TRACE(testing::Message() << c.name << ", Rows " << rows << ", chunk " << chunk);
        ChunkedSource state;
        ByteSource below = chunkedSource(&state, &file, chunk);
        ByteSource filter{nullptr, nullptr};
        std::vector<unsigned char> buffer(4096);
        std::vector<unsigned char> unused(FILTER_UNUSED_INPUT_LIMIT);
        std::string decoded;
        int32_t count;
        parameters.rows = rows;
        ASSERT_EQ(ccittFaxDecodeOpen(&below, &parameters, &filter), RES_SUCCESS);
        while ((count = filter.read(filter.context, buffer.data(), int32_t(buffer.size()))) > 0)
          decoded.append(reinterpret_cast<char*>(buffer.data()), size_t(count));
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(decoded == c.expected);
        count = ccittFaxDecodeUnusedInput(&filter, unused.data(), int32_t(unused.size()));
        ASSERT_GE(count, 0);
        std::string after(reinterpret_cast<char*>(unused.data()), size_t(count));
        after += file.substr(state.position);
        EXPECT_TRUE(after == trailer) << testing::PrintToString(after);
        ccittFaxDecodeClose(&filter);
      }
    }
  }
}

TEST_F(CcittFaxDecode, TruncatedDataDeliversWholeRowsOnly) {
  for (const char* name : {"g4.fax", "g3_eol.fax", "g32d.fax"}) {
    FaxCase found;
    for (const FaxCase& c : faxCases())
      if (c.name == name) found = c;
    std::string packed = readDataFile(std::string("fax/") + name);
    size_t rowBytes = size_t(found.parameters.columns + 7) / 8;
    for (size_t cut = 0; cut < packed.size(); cut += 3) {
      Decoded decoded = decodeAll(FAX_FILTER, packed.substr(0, cut), found.parameters, 5);
      EXPECT_EQ(decoded.result, 0) << name << " cut at " << cut;
      EXPECT_EQ(decoded.bytes.size() % rowBytes, 0u) << name << " cut at " << cut;
      EXPECT_TRUE(found.expected.compare(0, decoded.bytes.size(), decoded.bytes) == 0) << name << " cut at " << cut;
    }
  }
}

TEST_F(CcittFaxDecode, CorruptDataEndsCleanly) {
  for (const FaxCase& c : faxCases()) {
    std::string packed = readDataFile("fax/" + c.name);
    for (size_t position = 0; position < packed.size(); position += 9) {
      std::string flipped = packed;
      flipped[position] = char(flipped[position] ^ (0x11 << (position % 4)));
      Decoded decoded = decodeAll(FAX_FILTER, flipped, c.parameters, 4096, 999);
      EXPECT_TRUE(decoded.result == 0 || decoded.result == ERR_FORMAT) << c.name << " " << position;
    }
  }
  FilterParameters parameters = defaultParameters();
  parameters.k = -1;
  // Uncompressed-mode extension, then an end of line inside a row.
  EXPECT_EQ(decodeAll(FAX_FILTER, std::string("\x02\x00\x00", 3), parameters).result, ERR_FORMAT);
  EXPECT_EQ(decodeAll(FAX_FILTER, std::string("\x20\x01\x00\x00", 4), parameters).result, ERR_FORMAT);
}

// A row can cost one bit (a vertical-0 code against an identical row), so
// the rows a stream may deliver are charged against its bytes.
TEST_F(CcittFaxDecode, OutputIsChargedAgainstTheInput) {
  FilterParameters parameters = defaultParameters();
  parameters.k = -1;
  parameters.columns = 1 << 20;  // rows of 128 KiB
  parameters.endOfBlock = 0;
  parameters.outputBudget = int64_t(1) << 40;
  std::string bomb(4096, '\xFF');  // 32768 white rows of one bit each: 4 GiB claimed
  Decoded decoded = decodeAll(FAX_FILTER, bomb, parameters, 4096, 1 << 20);
  EXPECT_EQ(decoded.result, ERR_FORMAT);
  EXPECT_LE(decoded.bytes.size(), size_t(48) << 20);
  parameters.columns = 1728;
  parameters.outputBudget = 2160;  // ten rows
  decoded = decodeAll(FAX_FILTER, bomb, parameters);
  EXPECT_EQ(decoded.result, ERR_FORMAT);
  EXPECT_EQ(decoded.bytes, std::string(2160, '\xFF'));
}

TEST_F(CcittFaxDecode, RefusesColumnsItCannotServe) {
  FilterParameters parameters = defaultParameters();
  for (int32_t columns : {0, -5, (1 << 20) + 1}) {
    parameters.columns = columns;
    EXPECT_EQ(decodeAll(FAX_FILTER, std::string(), parameters).openResult, ERR_FORMAT) << columns;
  }
}

}  // namespace
