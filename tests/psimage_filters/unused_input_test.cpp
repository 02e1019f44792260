// What follows a filter's data in the file: once the filter has ended, the
// bytes it took from below beyond its data are handed back exactly, so the
// PostScript program after an image can be read on.
#include <gtest/gtest.h>

#include "interface/codes.h"
#include "tests/psimage_filters/filter_test_support.h"
#include "tests/support/test_files.h"

namespace {

typedef int32_t (*UnusedInput)(const ByteSource* decoded, unsigned char* out, int32_t capacity);

struct UnusedCase {
  const char* what;
  const FilterKind* kind;
  UnusedInput unused;
  std::string data;
  FilterParameters parameters;
};

const std::string TRAILER = "\ngrestore showpage\n%%Trailer\n" + std::string(5000, '%') + "\n%%EOF\n";

TEST(UnusedInput, IsWhatFollowsTheDataExactly) {
  FilterParameters fax = defaultParameters();
  fax.columns = 203;
  FilterParameters g4 = fax;
  g4.k = -1;
  FilterParameters g4Rows = g4;
  g4Rows.endOfBlock = 0;
  g4Rows.rows = 41;
  FilterParameters g3 = fax;
  g3.endOfLine = 1;
  FilterParameters g32d = fax;
  g32d.k = 2;
  g32d.endOfLine = 1;
  std::vector<UnusedCase> cases = {
      {"Flate", &FLATE_FILTER, flateDecodeUnusedInput, zlibCompress(testPattern(30000, 20), 6), defaultParameters()},
      {"LZW", &LZW_FILTER, lzwDecodeUnusedInput, lzwCompress(testPattern(30000, 21), 1), defaultParameters()},
      {"G4 end of block", &FAX_FILTER, ccittFaxDecodeUnusedInput, readDataFile("fax/g4.fax"), g4},
      {"G4 rows", &FAX_FILTER, ccittFaxDecodeUnusedInput, readDataFile("fax/g4_rows.fax"), g4Rows},
      {"G3 return to control", &FAX_FILTER, ccittFaxDecodeUnusedInput, readDataFile("fax/g3_eol.fax"), g3},
      {"G3 2-D return to control", &FAX_FILTER, ccittFaxDecodeUnusedInput, readDataFile("fax/g32d_eol.fax"), g32d},
#if defined(EPS_HAVE_DCT_DECODE)
      {"DCT", &DCT_FILTER, dctDecodeUnusedInput, readDataFile("ycc.jpg"), defaultParameters()},
#endif
  };
  for (const UnusedCase& c : cases) {
    for (int32_t chunk : {1, 7, 4096}) {
      SCOPED_TRACE(testing::Message() << c.what << ", chunk " << chunk);
      std::string file = c.data + TRAILER;
      ChunkedSource state;
      ByteSource below = chunkedSource(&state, &file, chunk);
      ByteSource filter{nullptr, nullptr};
      std::vector<unsigned char> buffer(4096);
      std::vector<unsigned char> unused(FILTER_UNUSED_INPUT_LIMIT);
      int32_t count;
      ASSERT_EQ(c.kind->open(&below, &c.parameters, &filter), RES_SUCCESS);
      EXPECT_EQ(c.unused(&filter, unused.data(), int32_t(unused.size())), ERR_FORMAT);  // not ended yet
      while ((count = filter.read(filter.context, buffer.data(), int32_t(buffer.size()))) > 0) {
      }
      EXPECT_EQ(count, 0);
      count = c.unused(&filter, unused.data(), int32_t(unused.size()));
      ASSERT_GE(count, 0);
      std::string after(reinterpret_cast<char*>(unused.data()), size_t(count));
      after += file.substr(state.position);
      EXPECT_EQ(after.size(), TRAILER.size());
      EXPECT_TRUE(after == TRAILER);
      c.kind->close(&filter);
    }
  }
  EXPECT_KERNEL_CLEAN();
}

}  // namespace
