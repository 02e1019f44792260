// Shared pieces of the TIFF filter tests: the filter loaded as a host
// loads it, a row sink that records what was delivered, and the
// comparison of a loaded bitmap with its fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixtures/tiff_fixtures.h"
#include "toolkit/host/host.h"

// Loads KVXTIFFM.DLL from beside the test binary; 1 on success.
int openTiffFilter(HostFilter* filter);

// What a load delivered, recorded by recordingSink.
struct RowRecord {
  std::vector<int32_t> rowIndices;
  std::vector<int32_t> flags;
  int32_t refuseAtRow = -1;  // refuse this row with `refusal`
  int32_t refusal = 0;
};
int32_t recordingSink(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                      int32_t flags);

// Host options that store rows and record them into `record`.
HostLoadOptions recordingOptions(RowRecord* record);

// Expects the bitmap to hold the fixture: size, depth, palette, rows.
void expectBitmapHoldsFixture(unsigned char* bitmap, const TiffFixture& fixture);
// Expects the flags 3 (+4 first, +8 last) for rows 0 .. height-1 in order.
void expectRowFlags(const RowRecord& record, int32_t height);
