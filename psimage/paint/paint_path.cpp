// Path building in device pixels: points clamped to the range cairo's
// fixed point holds, counted against the path limits and charged to the
// account as they come, kept until a painting replays them into cairo.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "psimage/paint/paint_internal.h"

namespace {

// The coordinate clamped to +-PAINT_COORDINATE_LIMIT.
double clampCoordinate(double value) {
  if (value > PAINT_COORDINATE_LIMIT) return PAINT_COORDINATE_LIMIT;
  if (value < -PAINT_COORDINATE_LIMIT) return -PAINT_COORDINATE_LIMIT;
  return value;
}

// Grows the kept path so it holds `ops` more segment codes and `points`
// more points. PAINT_LIMIT past the point limit, PAINT_NO_MEMORY when the
// memory is not there.
int32_t reservePath(PaintDevice* device, int32_t ops, int32_t points) {
  if (device->pathPoints + points > PAINT_MAX_PATH_POINTS) return PAINT_LIMIT;
  if (device->opCount + ops > device->opCapacity) {
    int32_t capacity = device->opCapacity < 64 ? 64 : device->opCapacity * 2;
    void* grown = std::realloc(device->ops, size_t(capacity));
    if (grown == nullptr) return PAINT_NO_MEMORY;
    device->ops = static_cast<uint8_t*>(grown);
    device->opCapacity = capacity;
  }
  if (device->pathPoints + points > device->pointCapacity) {
    int32_t capacity = device->pointCapacity < 64 ? 64 : device->pointCapacity * 2;
    void* grown = std::realloc(device->points, size_t(capacity) * 2 * sizeof(double));
    if (grown == nullptr) return PAINT_NO_MEMORY;
    device->points = static_cast<double*>(grown);
    device->pointCapacity = capacity;
  }
  return PAINT_OK;
}

// Appends a point (already clamped) and widens the path's box by it.
void appendPoint(PaintDevice* device, double x, double y) {
  double* slot = device->points + size_t(device->pathPoints) * 2;
  slot[0] = x;
  slot[1] = y;
  device->pathPoints++;
  if (x < device->minX) device->minX = x;
  if (x > device->maxX) device->maxX = x;
  if (y < device->minY) device->minY = y;
  if (y > device->maxY) device->maxY = y;
}

// The pieces cairo flattens a curve into at its tolerance, estimated with
// Wang's bound on the curve's second differences; at least 1.
int64_t curvePieces(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
  double first = std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2);
  double second = std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3);
  double bend = first > second ? first : second;
  double pieces = std::ceil(std::sqrt(0.75 * bend / PAINT_FLATTEN_TOLERANCE));
  return pieces < 1 ? 1 : int64_t(pieces);
}

// The page rows an edge from y0 to y1 crosses (its span on the page), at
// least one.
double rowsCrossed(const PaintDevice* device, double y0, double y1) {
  double top = std::fmin(std::fmax(std::fmin(y0, y1), 0), device->height);
  double bottom = std::fmin(std::fmax(std::fmax(y0, y1), 0), device->height);
  return bottom - top + 1;
}

// Counts `count` edges between y0 and y1 in the rows they start in and
// cross; edges wholly above or below the page are left out (cairo drops
// them too).
void noteEdges(PaintDevice* device, double y0, double y1, int64_t count) {
  double top = std::fmin(y0, y1), bottom = std::fmax(y0, y1);
  if (device->rowStarts == nullptr || bottom < 0 || top >= device->height) return;
  int32_t first = top < 0 ? 0 : int32_t(top);
  int32_t last = bottom >= device->height ? device->height - 1 : int32_t(bottom);
  device->rowStarts[first] += int32_t(count);
  device->rowChanges[first] += int32_t(count);
  device->rowChanges[last + 1] -= int32_t(count);
  if (first < device->firstRow) device->firstRow = first;
  if (last > device->lastRow) device->lastRow = last;
}

// True when any of the `count` values is NaN.
bool anyNan(const double* values, int count) {
  for (int index = 0; index < count; index++) {
    if (std::isnan(values[index])) return true;
  }
  return false;
}

}  // namespace

double paintRowCrowding(const PaintDevice* device) {
  double crowding = 0;
  int64_t crossing = 0;
  if (device->rowStarts == nullptr) return 0;
  for (int32_t row = device->firstRow; row <= device->lastRow; row++) {
    crossing += device->rowChanges[row];
    crowding += double(device->rowStarts[row]) * double(crossing);
  }
  return crowding;
}

void paintDropPath(PaintDevice* device) {
  if (device->rowStarts != nullptr && device->firstRow <= device->lastRow) {
    size_t rows = size_t(device->lastRow - device->firstRow + 1);
    std::memset(device->rowStarts + device->firstRow, 0, rows * sizeof(int32_t));
    std::memset(device->rowChanges + device->firstRow, 0, (rows + 1) * sizeof(int32_t));
  }
  device->firstRow = INT32_MAX;
  device->lastRow = -1;
  device->opCount = 0;
  device->pathPoints = 0;
  device->pathPieces = 0;
  device->subpaths = 0;
  device->pathLength = 0;
  device->edgeRows = 0;
  device->minX = device->minY = HUGE_VAL;
  device->maxX = device->maxY = -HUGE_VAL;
  device->hasCurrentPoint = 0;
}

void paintDeviceNewPath(PaintDevice* device) { paintDropPath(device); }

int32_t paintDeviceMoveTo(PaintDevice* device, double x, double y) {
  double values[2] = {x, y};
  if (anyNan(values, 2)) return PAINT_BAD_ARGUMENT;
  x = clampCoordinate(x);
  y = clampCoordinate(y);
  // A moveto after a moveto replaces it, as the language has it.
  if (device->opCount > 0 && device->ops[device->opCount - 1] == PAINT_SEGMENT_MOVE) {
    device->opCount--;
    device->pathPoints--;
    device->subpaths--;
  }
  int32_t result = reservePath(device, 1, 1);
  if (result == PAINT_OK) result = paintCharge(device, PAINT_COST_SEGMENT);
  if (result != PAINT_OK) return result;
  device->ops[device->opCount++] = PAINT_SEGMENT_MOVE;
  appendPoint(device, x, y);
  device->subpaths++;
  device->hasCurrentPoint = 1;
  device->currentX = device->startX = x;
  device->currentY = device->startY = y;
  return PAINT_OK;
}

int32_t paintDeviceLineTo(PaintDevice* device, double x, double y) {
  double values[2] = {x, y};
  if (!device->hasCurrentPoint || anyNan(values, 2)) return PAINT_BAD_ARGUMENT;
  x = clampCoordinate(x);
  y = clampCoordinate(y);
  int32_t result = reservePath(device, 1, 1);
  if (result == PAINT_OK) result = paintCharge(device, PAINT_COST_SEGMENT);
  if (result != PAINT_OK) return result;
  device->ops[device->opCount++] = PAINT_SEGMENT_LINE;
  appendPoint(device, x, y);
  device->pathPieces++;
  device->pathLength += std::hypot(x - device->currentX, y - device->currentY);
  device->edgeRows += rowsCrossed(device, device->currentY, y);
  noteEdges(device, device->currentY, y, 1);
  device->currentX = x;
  device->currentY = y;
  return PAINT_OK;
}

int32_t paintDeviceCurveTo(PaintDevice* device, double x1, double y1, double x2, double y2, double x3, double y3) {
  double values[6] = {x1, y1, x2, y2, x3, y3};
  if (!device->hasCurrentPoint || anyNan(values, 6)) return PAINT_BAD_ARGUMENT;
  for (double& value : values) value = clampCoordinate(value);
  int64_t pieces =
      curvePieces(device->currentX, device->currentY, values[0], values[1], values[2], values[3], values[4], values[5]);
  if (device->pathPieces + pieces > PAINT_MAX_FLAT_PIECES) return PAINT_LIMIT;
  int32_t result = reservePath(device, 1, 3);
  if (result == PAINT_OK) result = paintCharge(device, pieces * PAINT_COST_SEGMENT);
  if (result != PAINT_OK) return result;
  device->ops[device->opCount++] = PAINT_SEGMENT_CURVE;
  for (int point = 0; point < 3; point++) appendPoint(device, values[2 * point], values[2 * point + 1]);
  device->pathPieces += pieces;
  device->pathLength += std::hypot(values[0] - device->currentX, values[1] - device->currentY) +
                        std::hypot(values[2] - values[0], values[3] - values[1]) +
                        std::hypot(values[4] - values[2], values[5] - values[3]);
  // Its pieces cross no more rows than its control polygon, one row each
  // at least.
  device->edgeRows += rowsCrossed(device, device->currentY, values[1]) + rowsCrossed(device, values[1], values[3]) +
                      rowsCrossed(device, values[3], values[5]) + double(pieces);
  // Its pieces, counted as if all started at its top.
  double top = std::fmin(std::fmin(device->currentY, values[1]), std::fmin(values[3], values[5]));
  double bottom = std::fmax(std::fmax(device->currentY, values[1]), std::fmax(values[3], values[5]));
  noteEdges(device, top, bottom, pieces);
  device->currentX = values[4];
  device->currentY = values[5];
  return PAINT_OK;
}

int32_t paintDeviceClosePath(PaintDevice* device) {
  if (!device->hasCurrentPoint) return PAINT_BAD_ARGUMENT;
  int32_t result = reservePath(device, 1, 0);
  if (result == PAINT_OK) result = paintCharge(device, PAINT_COST_SEGMENT);
  if (result != PAINT_OK) return result;
  device->ops[device->opCount++] = PAINT_SEGMENT_CLOSE;
  device->pathPieces++;
  device->pathLength += std::hypot(device->startX - device->currentX, device->startY - device->currentY);
  device->edgeRows += rowsCrossed(device, device->currentY, device->startY);
  noteEdges(device, device->currentY, device->startY, 1);
  device->currentX = device->startX;
  device->currentY = device->startY;
  return PAINT_OK;
}

void paintReplayPath(PaintDevice* device, void (*adjust)(void* context, double* x, double* y), void* context) {
  cairo_t* cairo = device->context;
  cairo_new_path(cairo);
  const double* point = device->points;
  double xy[6];
  for (int32_t index = 0; index < device->opCount; index++) {
    uint8_t op = device->ops[index];
    int count = op == PAINT_SEGMENT_CURVE ? 3 : op == PAINT_SEGMENT_CLOSE ? 0 : 1;
    for (int coordinate = 0; coordinate < 2 * count; coordinate++) xy[coordinate] = point[coordinate];
    point += 2 * count;
    if (adjust != nullptr) {
      for (int which = 0; which < count; which++) adjust(context, &xy[2 * which], &xy[2 * which + 1]);
    }
    if (op == PAINT_SEGMENT_MOVE) cairo_move_to(cairo, xy[0], xy[1]);
    else if (op == PAINT_SEGMENT_LINE) cairo_line_to(cairo, xy[0], xy[1]);
    else if (op == PAINT_SEGMENT_CURVE) cairo_curve_to(cairo, xy[0], xy[1], xy[2], xy[3], xy[4], xy[5]);
    else cairo_close_path(cairo);
  }
}
