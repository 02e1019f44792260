// Driving the WMF filter the way a host does, for the tests: the filter
// module loaded by path beside the test binary, files written to a fresh
// folder, probe and load through the host stand-in, and the loaded bitmap
// compared with the image that produced the file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interface/records.h"
#include "tests/support/fixtures/wmf_fixtures.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

// What a probe reported.
struct ProbeOutcome {
  int32_t result;
  int32_t format, width, height, bitsPerPixel;
  uint32_t imageSize;
  std::string compression;
};

// What a load delivered. The bitmap is released when the outcome goes.
struct LoadOutcome {
  int32_t result = 0;
  unsigned char bitmap[BITMAP_RECORD_SIZE] = {};
  std::vector<int32_t> rowFlags;   // flags of each delivered row, in order
  std::vector<int32_t> rowIndices;
  LoadOutcome() = default;
  LoadOutcome(const LoadOutcome&) = delete;
  LoadOutcome& operator=(const LoadOutcome&) = delete;
  ~LoadOutcome() { hostBitmapRelease(bitmap); }
  int32_t bitsPerPixel() const { return recordGet32(bitmap, BitmapField::bitsPerPixel); }
  int32_t width() const { return recordGet32(bitmap, BitmapField::width); }
  int32_t height() const { return recordGet32(bitmap, BitmapField::height); }
  // The 0xRRGGBB colour of a loaded pixel (0xFF000000 for an index without
  // a palette entry).
  uint32_t colourAt(int x, int y);
};

// Loads KVXWMFFM.DLL beside the test binary for each test and checks
// after each test that the kernel holds nothing.
class WmfFilterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `bytes` to a fresh file and returns its path.
  std::string writeFile(const std::string& bytes, const std::string& name = "picture.wmf");
  // Probes `path` through the host; checks the kernel is clean afterwards.
  ProbeOutcome probe(const std::string& path);
  ProbeOutcome probeBytes(const std::string& bytes) { return probe(writeFile(bytes)); }
  // Loads `path` through the host into `outcome` (options may be null);
  // checks the kernel is clean afterwards.
  void load(const std::string& path, LoadOutcome* outcome, const HostLoadOptions* options = nullptr,
            unsigned char* preparedBitmap = nullptr);
  void loadBytes(const std::string& bytes, LoadOutcome* outcome) { load(writeFile(bytes), outcome); }

  HostFilter filter_ = {};
};

// Expects the loaded bitmap to show `expected` pixel for pixel, by colour.
void expectImage(LoadOutcome* loaded, const wmf_fixture::Image& expected);
// Expects every pixel of the rectangle [x0, x1) x [y0, y1) to be `colour`.
void expectFilled(LoadOutcome* loaded, int x0, int y0, int x1, int y1, uint32_t colour);
