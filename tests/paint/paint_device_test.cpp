// The device's own promises: a white page, colours exact, the grey format,
// stroke adjustment on the pixel grid, nearest-sample images and stencils,
// the account charged and obeyed, the results of bad requests, and the
// same bytes in every build.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/paint/paint_test_support.h"
#include "tests/paint/scene_reader.h"

namespace {

// An account that counts what it is charged and refuses past `limit`.
struct Account {
  int64_t charged = 0;
  // The default lets practically everything through. The device reaches the account by the context
  // pointer, so a test can change the limit after the open and the next charge obeys it.
  int64_t limit = INT64_MAX;
};

// Answers 0 when the charge is accepted and 1 when it is refused. A refused charge is not added,
// so `charged` counts accepted units only. The context must point to an Account.
int chargeAccount(void* context, int64_t units) {
  Account* account = static_cast<Account*>(context);
  // Reaching the limit exactly is still accepted: with 0 charged and a limit of 5, a charge of 5
  // passes and one of 6 is refused.
  if (account->charged + units > account->limit) return 1;
  account->charged += units;
  return 0;
}

// Reads one row at three bytes a pixel, so it fits RGB devices only; the grey tests use buffers of
// their own. Pixel x starts at byte 3 * x. The y must be a row of the page, or the expectation
// inside fails.
std::vector<uint8_t> row(const PaintDevice& device, int32_t y) {
  std::vector<uint8_t> out(size_t(device.width) * 3);
  EXPECT_EQ(paintDeviceReadRow(&device, y, out.data(), int32_t(out.size())), PAINT_OK);
  return out;
}

// Only adds to the current path; the caller must follow with a fill or a clip. The results of the
// path calls are dropped, so a refusal here would show only in the caller's later checks.
void rectangle(PaintDevice* device, double x0, double y0, double x1, double y1) {
  paintDeviceMoveTo(device, x0, y0);
  paintDeviceLineTo(device, x1, y0);
  paintDeviceLineTo(device, x1, y1);
  paintDeviceLineTo(device, x0, y1);
  paintDeviceClosePath(device);
}

// Identity matrix and no dashes, so the width is in pixels; width 0 asks for the thinnest line.
// The style carries no colour: strokes use the device's current one.
PaintStrokeStyle solidStyle(double width, int32_t strokeAdjust) {
  PaintStrokeStyle style = {{1, 0, 0, 1, 0, 0}, width, PAINT_CAP_BUTT, PAINT_JOIN_MITER, 10, nullptr, 0, 0,
                            strokeAdjust};
  return style;
}

TEST(PaintDevice, WhitePageAndExactColours) {
  PaintDevice device;
  ASSERT_EQ(paintDeviceOpen(&device, 7, 3, PAINT_FORMAT_RGB, nullptr), PAINT_OK);
  // Read before anything is painted, so the white comes from the open alone.
  for (uint8_t value : row(device, 1)) EXPECT_EQ(value, 255);
  // Every byte value comes back as it went in.
  for (int value = 0; value < 256; value += 17) {
    // The steps of 17 take in both ends, 0 and 255. The channels get different values so that
    // swapped ones would show: 34 gives 34, 221 and 17.
    paintDeviceSetColour(&device, uint8_t(value), uint8_t(255 - value), uint8_t(value / 2));
    // The edges lie on pixel boundaries and cover the whole page, so no pixel is blended with the
    // colour of the round before.
    rectangle(&device, 0, 0, 7, 3);
    ASSERT_EQ(paintDeviceFill(&device, PAINT_NONZERO), PAINT_OK);
    std::vector<uint8_t> pixels = row(device, 2);
    // A row of 7 pixels has 21 bytes; bytes 18 to 20 are its last pixel, x = 6, on the page's last
    // row.
    EXPECT_EQ(pixels[18], value);
    EXPECT_EQ(pixels[19], 255 - value);
    EXPECT_EQ(pixels[20], value / 2);
  }
  paintDeviceClose(&device);
}

TEST(PaintDevice, GreyFormatReadsOneByteAPixel) {
  PaintDevice device;
  ASSERT_EQ(paintDeviceOpen(&device, 4, 2, PAINT_FORMAT_GREY, nullptr), PAINT_OK);
  // With three equal channels the grey value is 77 however the channels are weighted.
  paintDeviceSetColour(&device, 77, 77, 77);
  rectangle(&device, 2, 0, 4, 2);
  ASSERT_EQ(paintDeviceFill(&device, PAINT_NONZERO), PAINT_OK);
  uint8_t out[4];
  // A buffer one byte shorter than the row's 4 must be refused, not partly filled.
  EXPECT_EQ(paintDeviceReadRow(&device, 1, out, 3), PAINT_BAD_ARGUMENT);
  ASSERT_EQ(paintDeviceReadRow(&device, 1, out, 4), PAINT_OK);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 77);
  EXPECT_EQ(out[3], 77);
  // The page has rows 0 and 1, so 2 is the first row past its end.
  EXPECT_EQ(paintDeviceReadRow(&device, 2, out, 4), PAINT_BAD_ARGUMENT);
  paintDeviceClose(&device);
}

// The thinnest line with stroke adjustment is one whole row of pixels
// wherever the line falls inside it; without, a line off the pixel centres
// spreads over two rows in grey.
TEST(PaintDevice, StrokeAdjustPutsThinLinesOnWholePixels) {
  for (int32_t adjust = 0; adjust <= 1; adjust++) {
    PaintDevice device;
    ASSERT_EQ(paintDeviceOpen(&device, 20, 20, PAINT_FORMAT_RGB, nullptr), PAINT_OK);
    // Pixel row 10 runs from y = 10 to 11 with its centre at 10.5. A line one pixel thick around
    // 10.3 covers 9.8 to 10.8: about a fifth of row 9, four fifths of row 10 and nothing of row
    // 11.
    paintDeviceMoveTo(&device, 2, 10.3);
    paintDeviceLineTo(&device, 18, 10.3);
    PaintStrokeStyle style = solidStyle(0, adjust);
    ASSERT_EQ(paintDeviceStroke(&device, &style), PAINT_OK);
    // Byte 30 is the red of pixel x = 10, halfway along the line and clear of its ends. No colour
    // was set, so full coverage by the starting black reads 0.
    int above = row(device, 9)[30], line = row(device, 10)[30], below = row(device, 11)[30];
    if (adjust) {
      EXPECT_EQ(above, 255);
      EXPECT_EQ(line, 0);
      EXPECT_EQ(below, 255);
    } else {
      // Without adjustment only the spread is checked, not the exact greys: row 10 is not fully
      // black and row 9 is no longer white.
      EXPECT_GT(line, 0);
      EXPECT_LT(above, 255);
      EXPECT_EQ(below, 255);
    }
    paintDeviceClose(&device);
  }
}

// Images take the nearest sample, with no blending between samples, and
// paint only the pixels whose centre falls inside them.
TEST(PaintDevice, ImagesSampleNearestInsideTheirBounds) {
  PaintDevice device;
  ASSERT_EQ(paintDeviceOpen(&device, 12, 2, PAINT_FORMAT_GREY, nullptr), PAINT_OK);
  const uint8_t samples[2] = {0, 100};
  PaintImage image = {2, 1, PAINT_FORMAT_GREY, samples, 2};
  PaintMatrix place = {5, 0, 0, 2, 0.4, 0};  // 10 pixels wide from x = 0.4 to 10.4
  ASSERT_EQ(paintDeviceImage(&device, &image, &place), PAINT_OK);
  uint8_t out[12];
  ASSERT_EQ(paintDeviceReadRow(&device, 0, out, 12), PAINT_OK);
  // Pixel 0 has its centre at 0.5, just inside the left edge at 0.4; pixel 10 has its at 10.5,
  // past the right edge at 10.4. The samples meet at 5.4, so pixel 4 (4.5) takes the first and
  // pixel 5 (5.5) the second.
  const uint8_t want[12] = {0, 0, 0, 0, 0, 100, 100, 100, 100, 100, 255, 255};
  for (int x = 0; x < 12; x++) EXPECT_EQ(out[x], want[x]) << "x = " << x;
  paintDeviceClose(&device);
}

TEST(PaintDevice, StencilPaintsTheCurrentColourWhereItsBitsSay) {
  for (int32_t where = 0; where <= 1; where++) {
    PaintDevice device;
    ASSERT_EQ(paintDeviceOpen(&device, 8, 1, PAINT_FORMAT_GREY, nullptr), PAINT_OK);
    paintDeviceSetColour(&device, 40, 40, 40);
    // The highest bit is the leftmost pixel. With `where` 1, pixels 0, 2, 5 and 7 are painted;
    // with `where` 0, pixels 1, 3, 4 and 6.
    const uint8_t bits[1] = {0xA5};  // 1010 0101
    PaintMask mask = {8, 1, bits, 1, where};
    PaintMatrix place = {1, 0, 0, 1, 0, 0};
    ASSERT_EQ(paintDeviceImageMask(&device, &mask, &place), PAINT_OK);
    uint8_t out[8];
    ASSERT_EQ(paintDeviceReadRow(&device, 0, out, 8), PAINT_OK);
    for (int x = 0; x < 8; x++) {
      int bit = (0xA5 >> (7 - x)) & 1;
      EXPECT_EQ(out[x], bit == where ? 40 : 255) << "x = " << x << ", painted where " << where;
    }
    paintDeviceClose(&device);
  }
}

// Saves and restores bring back the clip: painting after the restore
// reaches the whole page again.
TEST(PaintDevice, RestoreBringsBackTheClip) {
  PaintDevice device;
  ASSERT_EQ(paintDeviceOpen(&device, 10, 1, PAINT_FORMAT_GREY, nullptr), PAINT_OK);
  // The save must come before the clip, so that the restore has the unclipped state to go back to.
  ASSERT_EQ(paintDeviceSave(&device), PAINT_OK);
  rectangle(&device, 0, 0, 5, 1);
  ASSERT_EQ(paintDeviceClip(&device, PAINT_NONZERO), PAINT_OK);
  paintDeviceSetColour(&device, 0, 0, 0);
  rectangle(&device, 0, 0, 10, 1);
  ASSERT_EQ(paintDeviceFill(&device, PAINT_NONZERO), PAINT_OK);
  uint8_t out[10];
  paintDeviceReadRow(&device, 0, out, 10);
  // Pixels 4 and 5 are the last inside the clip and the first outside it, although the fill asked
  // for all ten.
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[5], 255);
  ASSERT_EQ(paintDeviceRestore(&device), PAINT_OK);
  // One save allows one restore; a second is refused, and the device must still paint afterwards.
  EXPECT_EQ(paintDeviceRestore(&device), PAINT_BAD_ARGUMENT);
  paintDeviceSetColour(&device, 90, 90, 90);
  rectangle(&device, 0, 0, 10, 1);
  ASSERT_EQ(paintDeviceFill(&device, PAINT_NONZERO), PAINT_OK);
  paintDeviceReadRow(&device, 0, out, 10);
  EXPECT_EQ(out[9], 90);
  paintDeviceClose(&device);
}

// The account pays for segments, curve pieces, pixels and strokes; one
// that refuses stops the painting with the page as it was.
TEST(PaintDevice, AccountIsChargedAndObeyed) {
  Account account;
  PaintBudget budget = {chargeAccount, &account};
  PaintDevice device;
  ASSERT_EQ(paintDeviceOpen(&device, 100, 100, PAINT_FORMAT_RGB, &budget), PAINT_OK);
  int64_t afterOpen = account.charged;
  // Opening already pays for the page's pixels, so later costs are measured as differences from
  // this point.
  EXPECT_GE(afterOpen, 100 * 100 / PAINT_PIXELS_PER_UNIT);
  paintDeviceMoveTo(&device, 0, 0);
  paintDeviceCurveTo(&device, 100, 0, 100, 100, 0, 100);
  int64_t afterCurve = account.charged;
  EXPECT_GT(afterCurve - afterOpen, 10) << "a curve costs its flattened pieces";
  PaintStrokeStyle style = solidStyle(2, 0);
  ASSERT_EQ(paintDeviceStroke(&device, &style), PAINT_OK);
  EXPECT_GT(account.charged, afterCurve);

  // Leaves five more units, too few for a fill of the whole page.
  account.limit = account.charged + 5;
  paintDeviceSetColour(&device, 0, 0, 0);
  rectangle(&device, 0, 0, 100, 100);
  EXPECT_EQ(paintDeviceFill(&device, PAINT_NONZERO), PAINT_BUDGET);
  // Byte 150 is pixel x = 50. The curve stroked above passes this row near x = 75, so the pixel
  // was white before the refused fill.
  EXPECT_EQ(row(device, 50)[150], 255) << "a refused fill paints nothing";
  paintDeviceClose(&device);

  // With nothing left to spend, the open itself is refused; the device is still closed afterwards.
  account.limit = 0;
  account.charged = 0;
  EXPECT_EQ(paintDeviceOpen(&device, 100, 100, PAINT_FORMAT_RGB, &budget), PAINT_BUDGET);
  paintDeviceClose(&device);
}

TEST(PaintDevice, BadRequestsAreRefusedWithTheirResult) {
  PaintDevice device;
  ASSERT_EQ(paintDeviceOpen(&device, 10, 10, PAINT_FORMAT_RGB, nullptr), PAINT_OK);
  EXPECT_EQ(paintDeviceLineTo(&device, 1, 1), PAINT_BAD_ARGUMENT) << "no current point";
  EXPECT_EQ(paintDeviceClosePath(&device), PAINT_BAD_ARGUMENT);
  EXPECT_EQ(paintDeviceMoveTo(&device, NAN, 1), PAINT_BAD_ARGUMENT);
  // Gives the path a current point, so the curve below can be refused only for its NAN.
  paintDeviceMoveTo(&device, 1, 1);
  EXPECT_EQ(paintDeviceCurveTo(&device, 1, 1, NAN, 2, 3, 3), PAINT_BAD_ARGUMENT);
  EXPECT_EQ(paintDeviceFill(&device, PaintFillRule(7)), PAINT_BAD_ARGUMENT);

  struct StyleCase {
    const char* what;
    void (*spoil)(PaintStrokeStyle*);
  };
  // Static, because the lambdas below capture nothing and could not otherwise name these arrays.
  static const double negative[2] = {3, -1}, zeros[2] = {0, 0};
  const StyleCase cases[] = {
      {"negative dash", [](PaintStrokeStyle* s) { s->dash = negative, s->dashCount = 2; }},
      {"all-zero dash", [](PaintStrokeStyle* s) { s->dash = zeros, s->dashCount = 2; }},
      {"miter limit below 1", [](PaintStrokeStyle* s) { s->miterLimit = 0.5; }},
      {"unknown cap", [](PaintStrokeStyle* s) { s->cap = PaintLineCap(9); }},
      {"matrix not finite", [](PaintStrokeStyle* s) { s->matrix.a = INFINITY; }},
  };
  // Each round spoils one field of a valid style, so the refusal can come only from that field.
  // The path is built anew because the refused stroke drops it.
  for (const StyleCase& c : cases) {
    PaintStrokeStyle style = solidStyle(1, 0);
    c.spoil(&style);
    paintDeviceMoveTo(&device, 1, 1);
    paintDeviceLineTo(&device, 8, 8);
    EXPECT_EQ(paintDeviceStroke(&device, &style), PAINT_BAD_ARGUMENT) << c.what;
    EXPECT_EQ(device.opCount, 0) << c.what << ": the path is dropped";
  }
  const uint8_t sample = 0;
  // Four RGB pixels need 12 bytes a row, but the row length given is 3. Only one byte stands
  // behind the pointer, so the refusal must come before samples are read.
  PaintImage shortRows = {4, 1, PAINT_FORMAT_RGB, &sample, 3};
  PaintMatrix place = {1, 0, 0, 1, 0, 0};
  EXPECT_EQ(paintDeviceImage(&device, &shortRows, &place), PAINT_BAD_ARGUMENT);
  PaintMask badPolarity = {1, 1, &sample, 1, 2};
  EXPECT_EQ(paintDeviceImageMask(&device, &badPolarity, &place), PAINT_BAD_ARGUMENT);
  paintDeviceClose(&device);
}

// A page painted here must give the same bytes in every build (Linux,
// Windows under Wine, sanitizers): the figure page's checksum.
TEST(PaintDevice, SameBytesInEveryBuild) {
  PaintDevice device;
  SceneResult scene = paintScene(readPageFile(std::string(PAINT_TEST_DIR) + "/pages/page-figure.eps"), 1.0,
                                 PAINT_FORMAT_RGB, SceneFaults(), &device);
  ASSERT_EQ(scene.paint, PAINT_OK);
  CompareImage image = deviceImage(device);
  paintDeviceClose(&device);
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // The multiplication wraps modulo 2^64, which unsigned arithmetic defines. The result depends on
  // each byte and its place, so one changed pixel changes the sum.
  for (uint8_t byte : image.pixels) hash = (hash ^ byte) * 1099511628211ull;
  // A failure prints the new sum in hex. A deliberate change to how this page is painted needs the
  // constant changed with it.
  EXPECT_EQ(hash, 0xab6ba1f6d2110c22ull) << std::hex << hash;
}

}  // namespace
