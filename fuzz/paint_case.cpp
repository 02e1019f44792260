// The painting device driven by the input as a little program. Four
// control bytes come first:
//   byte 0, 1  page width and height, 1 to 256 pixels
//   byte 2     bit 0: grey page; bits 1-7: the account's limit, 2^(10 + n
//              mod 13) units (at most 2^22: the device bounds each
//              operation, the account the page, and the evaluator always
//              hands it one)
//   byte 3     unused, kept for later choices
// then one operation a byte (its value modulo the operation count), each
// followed by the numbers and bytes it takes. A number is one byte at or
// above 0xF0, picking a hostile value (1e38, NaN, infinities, the clamp
// limits, ...), or two bytes, a fixed-point value within about 480 of 0.
// Every result must be one of the device's codes, the device must stay
// readable row by row, and closing it must free everything.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_cases.h"
#include "fuzz/fuzz_support.h"
#include "psimage/paint/paint_device.h"

namespace {

constexpr size_t CONTROL_BYTES = 4;

const double HOSTILE_NUMBERS[16] = {0,        1e38, -1e38, 1e-38, NAN,       INFINITY,     -INFINITY, 4194304,
                                    -4194304, 1e6,  0.5,   1e-7,  8388607.5, 2147483648.0, -1,        1e300};

struct Program {
  const uint8_t* data;
  size_t size;
  size_t at;
};

uint8_t takeByte(Program* p) { return p->at < p->size ? p->data[p->at++] : 0; }

double takeNumber(Program* p) {
  uint8_t first = takeByte(p);
  if (first >= 0xF0) return HOSTILE_NUMBERS[first - 0xF0];
  int32_t raw = (int32_t(first) << 8 | takeByte(p)) - 0x7800;
  return raw / 64.0;
}

struct Account {
  int64_t left;
};

int chargeAccount(void* context, int64_t units) {
  Account* account = static_cast<Account*>(context);
  if (units > account->left) return 1;
  account->left -= units;
  return 0;
}

bool isPaintResult(int32_t result) { return result <= PAINT_OK && result >= PAINT_PAGE_TOO_LARGE; }

PaintMatrix takeMatrix(Program* p) {
  PaintMatrix m;
  m.a = takeNumber(p);
  m.b = takeNumber(p);
  m.c = takeNumber(p);
  m.d = takeNumber(p);
  m.tx = takeNumber(p);
  m.ty = takeNumber(p);
  return m;
}

int32_t stroke(PaintDevice* device, Program* p) {
  double dash[8];
  PaintStrokeStyle style;
  style.matrix = takeMatrix(p);
  style.width = takeNumber(p);
  uint8_t codes = takeByte(p);
  style.cap = PaintLineCap(codes % 4);           // 3 is not a cap
  style.join = PaintLineJoin((codes >> 2) % 4);  // nor 3 a join
  style.strokeAdjust = (codes >> 4) & 1;
  style.miterLimit = takeNumber(p);
  style.dashCount = takeByte(p) % 9;
  for (int32_t index = 0; index < style.dashCount; index++) dash[index] = takeNumber(p);
  style.dash = style.dashCount > 0 ? dash : nullptr;
  style.dashPhase = takeNumber(p);
  return paintDeviceStroke(device, &style);
}

// An image or a mask of up to 16 x 16 samples from the input.
int32_t image(PaintDevice* device, Program* p, bool mask) {
  uint8_t shape = takeByte(p);
  int32_t width = 1 + (shape & 15), height = 1 + (shape >> 4);
  PaintMatrix place = takeMatrix(p);
  uint8_t kind = takeByte(p);
  int32_t channels = mask ? 0 : (kind & 1) ? 3 : 1;
  int32_t stride = mask ? (width + 7) / 8 : width * channels;
  std::vector<uint8_t> samples(size_t(stride) * size_t(height));
  for (uint8_t& sample : samples) sample = takeByte(p);
  if (mask) {
    PaintMask stencil = {width, height, samples.data(), stride, (kind >> 1) & 1};
    return paintDeviceImageMask(device, &stencil, &place);
  }
  PaintImage picture = {width, height, channels == 3 ? PAINT_FORMAT_RGB : PAINT_FORMAT_GREY, samples.data(), stride};
  return paintDeviceImage(device, &picture, &place);
}

// Runs one operation; the device's result.
int32_t step(PaintDevice* device, Program* p) {
  switch (takeByte(p) % 14) {
    case 0:
      return paintDeviceMoveTo(device, takeNumber(p), takeNumber(p));
    case 1:
      return paintDeviceLineTo(device, takeNumber(p), takeNumber(p));
    case 2: {
      double v[6];
      for (double& value : v) value = takeNumber(p);
      return paintDeviceCurveTo(device, v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    case 3:
      return paintDeviceClosePath(device);
    case 4:
      paintDeviceNewPath(device);
      return PAINT_OK;
    case 5:
      return paintDeviceFill(device, PaintFillRule(takeByte(p) % 3));
    case 6:
      return stroke(device, p);
    case 7:
      return paintDeviceClip(device, PaintFillRule(takeByte(p) % 3));
    case 8:
      return paintDeviceSave(device);
    case 9:
      return paintDeviceRestore(device);
    case 10: {
      uint8_t red = takeByte(p), green = takeByte(p), blue = takeByte(p);
      paintDeviceSetColour(device, red, green, blue);
      return PAINT_OK;
    }
    case 11:
      return image(device, p, false);
    case 12:
      return image(device, p, true);
    default: {
      // A run of lines: a long path from few bytes.
      uint8_t count = takeByte(p);
      double x = takeNumber(p), y = takeNumber(p), dx = takeNumber(p), dy = takeNumber(p);
      int32_t result = PAINT_OK;
      for (int32_t index = 0; index < 64 * int32_t(count) && result == PAINT_OK; index++) {
        result = paintDeviceLineTo(device, x + (index & 1) * dx, y + index * dy / 64);
      }
      return result;
    }
  }
}

}  // namespace

int fuzzPaintCase(const uint8_t* data, size_t size) {
  if (size < CONTROL_BYTES) return FUZZ_CLEAN;
  int outcome = FUZZ_CLEAN;
  int32_t width = 1 + data[0], height = 1 + data[1];
  PaintFormat format = (data[2] & 1) ? PAINT_FORMAT_GREY : PAINT_FORMAT_RGB;
  Account account = {int64_t(1) << (10 + (data[2] >> 1) % 13)};
  PaintBudget budget = {chargeAccount, &account};
  PaintDevice device;
  int32_t opened = paintDeviceOpen(&device, width, height, format, &budget);
  if (opened != PAINT_OK) {
    if (opened != PAINT_BUDGET && opened != PAINT_NO_MEMORY) outcome = fuzzReport("open answered %d", int(opened));
    paintDeviceClose(&device);
    return outcome;
  }
  Program program = {data + CONTROL_BYTES, size - CONTROL_BYTES, 0};
  while (program.at < program.size && outcome == FUZZ_CLEAN) {
    int32_t result = step(&device, &program);
    if (!isPaintResult(result)) outcome = fuzzReport("an operation answered %d", int(result));
    if (result == PAINT_PAGE_TOO_LARGE) outcome = fuzzReport("a painting answered PAINT_PAGE_TOO_LARGE");
  }
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int32_t y = 0; y < height && outcome == FUZZ_CLEAN; y++) {
    if (paintDeviceReadRow(&device, y, row.data(), int32_t(row.size())) != PAINT_OK) {
      outcome = fuzzReport("row %d could not be read", int(y));
    }
  }
  paintDeviceClose(&device);
  if (device.surface != nullptr || device.ops != nullptr) outcome = fuzzReport("close left the device open");
  if (fuzzKernelAfterInput() != FUZZ_CLEAN) outcome = FUZZ_FINDING;
  return outcome;
}
