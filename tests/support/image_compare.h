// Comparing a rendered page with a reference rendering, with a tolerance
// that forgives anti-aliasing and catches a missing, moved or wrongly
// shaped mark: both images are blurred with a square box, and the pixels
// whose blurred values lie more than a threshold apart in any channel are
// counted. Binary PGM and PPM files hold the images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CompareImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;         // 1 grey, 3 RGB
  std::vector<uint8_t> pixels;  // rows top-down, channels bytes a pixel
};

struct CompareTolerance {
  int32_t blurRadius;  // the box is 2 x radius + 1 pixels wide
  int32_t threshold;   // levels apart that count a pixel as different
  double maxFraction;  // the pages match below this fraction of pixels
};

// Whole pages at their resolution: a 5x5 box, 64 levels, under 0.5 %.
constexpr CompareTolerance PAGE_TOLERANCE = {2, 64, 0.005};
// Exact features against a reference rendered at 4x and reduced by 4: a
// 3x3 box, 48 levels, under 0.01 %.
constexpr CompareTolerance EXACT_TOLERANCE = {1, 48, 0.0001};

// Reads a binary P5 or P6 file with maxval 255; false for anything else.
bool readPnmFile(const std::string& path, CompareImage* image);
bool parsePnmBytes(const std::string& bytes, CompareImage* image);
// Writes `image` as P5 or P6; false when the file cannot be written.
bool writePnmFile(const std::string& path, const CompareImage& image);

// The image blurred with a (2 radius + 1) square box, edges clamped.
CompareImage boxBlur(const CompareImage& image, int32_t radius);
// The image reduced by `factor` in each direction, each pixel the mean of
// its block (the size rounded down).
CompareImage reduceByAverage(const CompareImage& image, int32_t factor);

struct CompareResult {
  bool sameShape = false;  // width, height and channels agree
  int64_t differing = 0;   // pixels past the threshold after the blur
  double fraction = 1;     // differing / pixels
  bool matches = false;    // sameShape and fraction < maxFraction
};

// Compares `actual` with `expected` under `tolerance`.
CompareResult compareImages(const CompareImage& actual, const CompareImage& expected,
                            const CompareTolerance& tolerance);
