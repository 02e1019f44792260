// Allocation faults swept over every filter: the first allocation fails,
// then the second, and so on until a run injects nothing. Each run either
// decodes the data exactly or answers ERR_NO_MEMORY (from open or a read),
// and leaves no allocation behind.
#include <gtest/gtest.h>

#include "interface/codes.h"
#include "tests/psimage_filters/filter_test_support.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/test_files.h"

namespace {

struct SweepCase {
  const FilterKind* kind;
  std::string input;
  FilterParameters parameters;
  std::string expected;
};

void sweep(const SweepCase& c) {
  SCOPED_TRACE(c.kind->name);
  Decoded decoded = {};
  int injectedRuns = runFaultSweep(
      {KERNEL_TEST_ALLOCATE}, [] {}, [&] { decoded = decodeAll(*c.kind, c.input, c.parameters, 1000, 3000); },
      [&](int32_t, bool injected) {
        EXPECT_EQ(KernelTestLiveAllocations(), 0);
        if (!injected) {
          EXPECT_EQ(decoded.openResult, RES_SUCCESS);
          EXPECT_EQ(decoded.result, 0);
          EXPECT_TRUE(decoded.bytes == c.expected);
        } else if (decoded.openResult != RES_SUCCESS) {
          EXPECT_EQ(decoded.openResult, ERR_NO_MEMORY);
        } else {
          EXPECT_EQ(decoded.result, ERR_NO_MEMORY);
          EXPECT_TRUE(c.expected.compare(0, decoded.bytes.size(), decoded.bytes) == 0);
        }
      });
  EXPECT_GE(injectedRuns, 2) << c.kind->name << ": the sweep met too few allocations";
}

TEST(FilterFaults, EveryAllocationFailureEndsCleanly) {
  std::vector<SweepCase> cases;
  FilterParameters png = defaultParameters();
  png.predictor = 14;
  png.colors = 3;
  png.columns = 700;  // rows of 2100 bytes: the row buffer grows once
  std::string raw = testPattern(2100 * 12, 11);
  cases.push_back({&FLATE_FILTER, zlibCompress(pngPredict(raw, png, {4, 1, 2, 3}), 6), png, raw});
  FilterParameters tiff = defaultParameters();
  tiff.predictor = 2;
  tiff.colors = 4;
  tiff.columns = 3000;
  std::string wide = testPattern(12000 * 3, 12);
  cases.push_back({&LZW_FILTER, lzwCompress(tiffPredict(wide, tiff), 1), tiff, wide});
  FilterParameters fax = defaultParameters();
  fax.k = 2;
  fax.endOfLine = 1;
  fax.columns = 1728;
  cases.push_back({&FAX_FILTER, readDataFile("fax/g32d_wide.fax"), fax, readDataFile("fax1728.raw")});
#if defined(EPS_HAVE_DCT_DECODE)
  cases.push_back({&DCT_FILTER, readDataFile("ycc_progressive.jpg"), defaultParameters(),
                   readDataFile("ycc_progressive.gs")});
#endif
  for (const SweepCase& c : cases) sweep(c);
  EXPECT_KERNEL_CLEAN();
}

}  // namespace
