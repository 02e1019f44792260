// What the painting device's files share: the path's segment codes, the
// account, cairo's status, and the replay of the path into cairo.
#pragma once

#include <cairo.h>

#include "psimage/paint/paint_device.h"

// Segment codes of the kept path.
constexpr uint8_t PAINT_SEGMENT_MOVE = 0;
constexpr uint8_t PAINT_SEGMENT_LINE = 1;
constexpr uint8_t PAINT_SEGMENT_CURVE = 2;
constexpr uint8_t PAINT_SEGMENT_CLOSE = 3;

// cairo's default flattening tolerance, in device pixels: the estimate of
// a curve's pieces uses the same.
constexpr double PAINT_FLATTEN_TOLERANCE = 0.1;

// Charges `units` to the device's account: PAINT_OK or PAINT_BUDGET.
int32_t paintCharge(PaintDevice* device, int64_t units);
// The units of the pixels of a box on the page (clamped to the page).
int64_t paintPixelUnits(const PaintDevice* device, double minX, double minY, double maxX, double maxY);
// Charges one painting: its own `work` (scan conversion, outlines), the
// pixels of its box, and the clips in force, which cairo intersects with
// its `pieces`. PAINT_LIMIT past PAINT_MAX_OPERATION_UNITS, PAINT_BUDGET
// when the account refuses.
int32_t paintChargePainting(PaintDevice* device, double minX, double minY, double maxX, double maxY, double work,
                            double pieces);
// After a cairo call: PAINT_OK, or the failure, which the device keeps.
int32_t paintCairoResult(PaintDevice* device);
// Replays the kept path into cairo's (identity matrix), each point passed
// through `adjust` when it is not null.
void paintReplayPath(PaintDevice* device, void (*adjust)(void* context, double* x, double* y), void* context);
// How crowded the kept path's rows are: the sum over page rows of the
// edges that start in a row times the edges that cross it.
double paintRowCrowding(const PaintDevice* device);
// Drops the kept path.
void paintDropPath(PaintDevice* device);
