// Hostile requests, each a row: what a file can ask of the device that
// would make cairo allocate or work without end, and the defined answer
// the device gives instead.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/paint/paint_test_support.h"

namespace {

// Stroke adjustment is off and the matrix is the identity. The style keeps the dash pointer, not a
// copy, so the array must live until the stroke is done.
PaintStrokeStyle style(double width, const double* dash, int32_t dashCount) {
  PaintStrokeStyle s = {{1, 0, 0, 1, 0, 0}, width, PAINT_CAP_BUTT, PAINT_JOIN_MITER, 10, dash, dashCount, 0, 0};
  return s;
}

// The darkest green value on the page.
int darkest(const PaintDevice& device) {
  CompareImage image = deviceImage(device);
  // An untouched white page gives 255; a single darker pixel anywhere lowers the result.
  int least = 255;
  for (size_t at = 1; at < image.pixels.size(); at += 3) least = std::min(least, int(image.pixels[at]));
  return least;
}

// Each request builds its own path on a fresh 100 x 100 device and returns the result that decides
// the row, so no row uses up limits for the next.
struct HostileRow {
  const char* what;
  int32_t (*request)(PaintDevice* device);
  int32_t expected;
  bool paints;  // whether the page shows something afterwards
};

const HostileRow ROWS[] = {
    {"10^9 dashes of 1e-7 along a line: cairo's own approximation, a grey line",
     [](PaintDevice* d) {
       // A single entry serves as both dash and gap, so half the line is inked and comes out a
       // middle grey, dark enough for the test's bound of 200.
       static const double dash[1] = {1e-7};
       paintDeviceMoveTo(d, 0, 50);
       paintDeviceLineTo(d, 100, 50);
       PaintStrokeStyle s = style(4, dash, 1);
       return paintDeviceStroke(d, &s);
     },
     PAINT_OK, true},
    {"10^9 dashes of one pixel along far-reaching lines: past the dash limit",
     [](PaintDevice* d) {
       static const double dash[2] = {1, 1};
       paintDeviceMoveTo(d, -4e6, 50);
       // Each pass is 8 x 10^6 pixels long, and 120 of them make 9.6 x 10^8 pixels of dashes and
       // gaps, almost all of it off the page.
       for (int i = 0; i < 120; i++) paintDeviceLineTo(d, i % 2 ? -4e6 : 4e6, 50);
       PaintStrokeStyle s = style(1, dash, 2);
       return paintDeviceStroke(d, &s);
     },
     PAINT_LIMIT, false},
    {"a curve with coordinates of 1e38: clamped, filled",
     [](PaintDevice* d) {
       // These values are huge but finite, so they are not refused as NAN is. The other points lie
       // on the page, which leaves an area there to fill.
       paintDeviceMoveTo(d, 10, 10);
       paintDeviceCurveTo(d, 1e38, -1e38, -1e38, 1e38, 90, 90);
       paintDeviceLineTo(d, 90, 10);
       return paintDeviceFill(d, PAINT_NONZERO);
     },
     PAINT_OK, true},
    {"a stroke under a singular matrix: the thinnest line",
     [](PaintDevice* d) {
       paintDeviceMoveTo(d, 10, 10);
       paintDeviceLineTo(d, 90, 90);
       PaintStrokeStyle s = style(5, nullptr, 0);
       // The determinant is 2 * 2 - 1 * 4 = 0: the pen is flattened to a line and the matrix has
       // no inverse.
       s.matrix = {2, 1, 4, 2, 0, 0};
       return paintDeviceStroke(d, &s);
     },
     PAINT_OK, true},
    {"a stroke under the zero matrix, dashed: the thinnest solid line",
     [](PaintDevice* d) {
       static const double dash[2] = {3, 3};
       paintDeviceMoveTo(d, 10, 10);
       paintDeviceLineTo(d, 90, 90);
       PaintStrokeStyle s = style(5, dash, 2);
       // This matrix shrinks the dash lengths to nothing as well as the pen, so the dashes cannot
       // be followed.
       s.matrix = {0, 0, 0, 0, 0, 0};
       return paintDeviceStroke(d, &s);
     },
     PAINT_OK, true},
    {"an image under a singular matrix: nothing",
     [](PaintDevice* d) {
       static const uint8_t samples[4] = {0, 0, 0, 0};
       PaintImage image = {2, 2, PAINT_FORMAT_GREY, samples, 2};
       // The determinant is 50 * 50 - 25 * 100 = 0, so the image covers no area. That is an
       // accepted request that paints nothing, not an error.
       PaintMatrix flat = {50, 25, 100, 50, 0, 0};
       return paintDeviceImage(d, &image, &flat);
     },
     PAINT_OK, false},
    {"a line width of 1e30: the pen limit, the page covered",
     [](PaintDevice* d) {
       paintDeviceMoveTo(d, 50, 50);
       paintDeviceLineTo(d, 51, 50);
       PaintStrokeStyle s = style(1e30, nullptr, 0);
       return paintDeviceStroke(d, &s);
     },
     PAINT_OK, true},
    {"a near-reversal with a miter limit of 1e30 and a pen of 10^5: the miter kept in range",
     [](PaintDevice* d) {
       paintDeviceMoveTo(d, 10, 50);
       paintDeviceLineTo(d, 90, 50);
       // The path turns back at an angle of about 1.25 x 10^-6, where a miter is some 1.6 x 10^6
       // pen widths long. The limit of 1e30 would not cut it, and with this pen it would reach
       // about 1.6 x 10^11 pixels.
       paintDeviceLineTo(d, 10, 50.0001);
       PaintStrokeStyle s = style(1e5, nullptr, 0);
       s.miterLimit = 1e30;
       return paintDeviceStroke(d, &s);
     },
     PAINT_OK, true},
    {"clips nested 10^5 deep in saves: the save limit",
     [](PaintDevice* d) {
       int32_t result = PAINT_OK;
       for (int depth = 0; depth < 100000 && result == PAINT_OK; depth++) {
         result = paintDeviceSave(d);
         paintDeviceMoveTo(d, 0, 0);
         paintDeviceLineTo(d, 100, 0);
         // The corner moves a little at each depth, 99.5 at depth 5000, so no clip repeats the one
         // before.
         paintDeviceLineTo(d, 100, 100 - depth * 1e-4);
         // Skipped after a refused save, so that the save's own result ends the loop and is
         // returned.
         if (result == PAINT_OK) result = paintDeviceClip(d, PAINT_NONZERO);
       }
       return result;
     },
     PAINT_LIMIT, false},
    {"10^5 clips in one save: the clip limit",
     [](PaintDevice* d) {
       int32_t result = PAINT_OK;
       for (int count = 0; count < 100000 && result == PAINT_OK; count++) {
         paintDeviceMoveTo(d, 0, 0);
         paintDeviceLineTo(d, 100, 0);
         paintDeviceLineTo(d, 50, 100 - count * 1e-4);
         result = paintDeviceClip(d, PAINT_EVEN_ODD);
       }
       return result;
     },
     PAINT_LIMIT, false},
    {"a fill of 50000 edges that each cross the page: the operation limit",
     [](PaintDevice* d) {
       paintDeviceMoveTo(d, 0, 0);
       // From the second on, each edge runs the full height of the page: 50000 edges over 100 rows
       // make about 5 million row crossings.
       for (int i = 0; i < 50000; i++) paintDeviceLineTo(d, (i * 7) % 100, (i % 2) ? 100 : 0);
       return paintDeviceFill(d, PAINT_NONZERO);
     },
     PAINT_LIMIT, false},
    {"a fill of 5 x 10^5 short edges crowding every row: the operation limit",
     [](PaintDevice* d) {
       paintDeviceMoveTo(d, 0, 0);
       // Every 100 points walk down the page and jump back to the top, so about 5000 short edges
       // meet in each row.
       for (int i = 0; i < 500000; i++) paintDeviceLineTo(d, (i * 7) % 100, (i % 4) * 0.3 + (i % 100));
       return paintDeviceFill(d, PAINT_NONZERO);
     },
     PAINT_LIMIT, false},
    {"a clip of 10^4 segments crossing one another: the operation limit",
     [](PaintDevice* d) {
       paintDeviceMoveTo(d, 0, 0);
       // Few points in a strip 3 pixels high, but 10^4 segments make about 5 x 10^7 pairs that may
       // cross.
       for (int i = 0; i < 10000; i++) paintDeviceLineTo(d, (i * 7) % 100, (i % 2) ? 3 : 0);
       return paintDeviceClip(d, PAINT_EVEN_ODD);
     },
     PAINT_LIMIT, false},
    {"a path of 2^21 points: the point limit",
     [](PaintDevice* d) {
       int32_t result = paintDeviceMoveTo(d, 0, 0);
       // The loop stops at the first refusal and returns it; all the points are on the page, so
       // only their number is at fault.
       for (int i = 0; i < (1 << 21) && result == PAINT_OK; i++) result = paintDeviceLineTo(d, i % 100, i % 97);
       return result;
     },
     PAINT_LIMIT, false},
    {"curves that flatten into more than 2^21 pieces: the flattening limit",
     [](PaintDevice* d) {
       int32_t result = paintDeviceMoveTo(d, 0, 0);
       for (int i = 0; i < 100000 && result == PAINT_OK; i++) {
         // Both ends are at the origin, with control points far away. An average of 21 pieces a
         // curve is enough for 10^5 curves to pass 2^21.
         result = paintDeviceCurveTo(d, 4e6, 4e6, -4e6, 4e6, 0, 0);
       }
       return result;
     },
     PAINT_LIMIT, false},
    {"an image of 2^27 samples: the sample limit",
     [](PaintDevice* d) {
       static const uint8_t sample = 0;
       // 2^14 x 2^13 samples with a matching row length, but only one byte behind the pointer: the
       // limit must be checked before samples are read.
       PaintImage image = {1 << 14, 1 << 13, PAINT_FORMAT_GREY, &sample, 1 << 14};
       PaintMatrix place = {1, 0, 0, 1, 0, 0};
       return paintDeviceImage(d, &image, &place);
     },
     PAINT_LIMIT, false},
};

TEST(PaintHostile, EachRequestEndsWithItsDefinedAnswer) {
  for (const HostileRow& row : ROWS) {
    PaintDevice device;
    ASSERT_EQ(paintDeviceOpen(&device, 100, 100, PAINT_FORMAT_RGB, nullptr), PAINT_OK);
    EXPECT_EQ(row.request(&device), row.expected) << row.what;
    // A refusal is the answer to one request; it must not be left in `failed`.
    EXPECT_EQ(device.failed, PAINT_OK) << row.what << ": the device stays usable";
    if (row.paints) {
      // The bound is 200 rather than 0 so that the grey line of the finest dashes counts as
      // painted.
      EXPECT_LT(darkest(device), 200) << row.what << ": paints";
    } else {
      EXPECT_EQ(darkest(device), 255) << row.what << ": paints nothing";
    }
    paintDeviceClose(&device);
  }
}

TEST(PaintHostile, PagesPastTheLimitsAreRefused) {
  // Empty and negative sizes get the same answer as large ones. 10^6 x 10^6 does not fit in 32
  // bits, 32768 x 1 is refused for its side despite its few pixels, and 8192 x 8192 makes 2^26
  // pixels.
  const int32_t sizes[][2] = {{1000000, 1000000}, {0, 10}, {10, -1}, {32768, 1}, {8192, 8192}};
  for (const auto& size : sizes) {
    PaintDevice device;
    EXPECT_EQ(paintDeviceOpen(&device, size[0], size[1], PAINT_FORMAT_RGB, nullptr), PAINT_PAGE_TOO_LARGE)
        << size[0] << " x " << size[1];
    // A refused open leaves no surface, and the close that follows must accept such a device.
    EXPECT_EQ(device.surface, nullptr);
    paintDeviceClose(&device);
  }
}

}  // namespace
