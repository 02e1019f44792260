// Stroking: the pen in user space under the stroke's matrix, dashes and
// their phase, the thinnest line, stroke adjustment, and the bounds on what
// a stroke makes (pen size, dash pieces) charged before cairo outlines it.
#include <cmath>

#include "psimage/paint/paint_internal.h"

namespace {

// The stroke as cairo draws it: the matrix scaled to a norm near 1 (the
// width and dashes scaled the other way, so cairo's arithmetic stays in a
// sane range), or an identity matrix for the thinnest line.
struct PenSetup {
  cairo_matrix_t matrix;
  double width;
  double dashScale;      // user dash lengths to the lengths cairo gets
  double userPerDevice;  // the longest length in cairo's units one device pixel of path can be
  double halfExtentX;    // the pen's half size on the page, in pixels
  double halfExtentY;
};

// The largest and smallest stretch of the linear part of `m`.
void singularValues(const PaintMatrix& m, double* largest, double* smallest) {
  double frobenius = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
  double det = std::fabs(m.a * m.d - m.b * m.c);
  double root = std::sqrt(std::fmax(frobenius * frobenius - 4 * det * det, 0));
  *largest = std::sqrt((frobenius + root) / 2);
  *smallest = std::sqrt(std::fmax((frobenius - root) / 2, 0));
}

// Fills `pen` for `style`; false for a matrix or width that is not finite.
bool setUpPen(const PaintStrokeStyle& style, PenSetup* pen) {
  const PaintMatrix& m = style.matrix;
  double values[5] = {m.a, m.b, m.c, m.d, style.width};
  for (double value : values) {
    if (!std::isfinite(value)) return false;
  }
  double largest = 0, smallest = 0;
  singularValues(m, &largest, &smallest);
  if (!std::isfinite(largest)) return false;
  double width = std::fabs(style.width);
  bool singular = !(largest > 0) || smallest < largest * 1e-9;
  if (singular || width * smallest < 1e-9 * largest || width == 0) {
    // The thinnest line: one device pixel, dashes at the matrix's mean
    // stretch (the kept direction's for a singular matrix).
    cairo_matrix_init_identity(&pen->matrix);
    pen->width = 1;
    pen->dashScale = singular ? largest : std::sqrt(largest * smallest);
    pen->userPerDevice = 1;
    pen->halfExtentX = pen->halfExtentY = 0.5;
    return true;
  }
  double scale = largest;
  cairo_matrix_init(&pen->matrix, m.a / scale, m.b / scale, m.c / scale, m.d / scale, 0, 0);
  pen->width = width * scale;
  pen->dashScale = scale;
  pen->userPerDevice = 1 / smallest * scale;  // in the scaled units cairo dashes in
  // The pen's reach on the page, limited so its outline stays in range.
  if (width * largest > PAINT_PEN_LIMIT) pen->width = PAINT_PEN_LIMIT;
  double half = pen->width / 2;
  pen->halfExtentX = half * std::hypot(pen->matrix.xx, pen->matrix.xy);
  pen->halfExtentY = half * std::hypot(pen->matrix.yx, pen->matrix.yy);
  return true;
}

// Stroke adjustment: snaps each point to pixel centres where the line is
// an odd number of pixels wide, to pixel edges where it is even.
struct Snap {
  bool oddX;
  bool oddY;
};

void snapPoint(void* context, double* x, double* y) {
  const Snap* snap = static_cast<const Snap*>(context);
  *x = snap->oddX ? std::floor(*x) + 0.5 : std::floor(*x + 0.5);
  *y = snap->oddY ? std::floor(*y) + 0.5 : std::floor(*y + 0.5);
}

// Rounds the pen of an axis-aligned uniform matrix to whole pixels (at
// least one) and says which axes snap to centres.
void adjustPen(PenSetup* pen, Snap* snap) {
  double pixelsX = std::fmax(1, std::floor(2 * pen->halfExtentX + 0.5));
  double pixelsY = std::fmax(1, std::floor(2 * pen->halfExtentY + 0.5));
  const cairo_matrix_t& m = pen->matrix;
  bool straight = std::fabs(m.xy) < 1e-9 && std::fabs(m.yx) < 1e-9;
  bool turned = std::fabs(m.xx) < 1e-9 && std::fabs(m.yy) < 1e-9;
  if ((straight || turned) && pixelsX == pixelsY) {
    double stretch = straight ? std::fabs(m.xx) : std::fabs(m.xy);
    if (stretch > 0 && std::fabs(std::fabs(m.yy + m.yx) - stretch) < 1e-9 * stretch + 1e-12) {
      pen->width = pixelsX / stretch;
    }
  }
  snap->oddX = std::fmod(pixelsX, 2) == 1;
  snap->oddY = std::fmod(pixelsY, 2) == 1;
}

cairo_line_cap_t cairoCap(PaintLineCap cap) {
  return cap == PAINT_CAP_ROUND    ? CAIRO_LINE_CAP_ROUND
         : cap == PAINT_CAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                   : CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t cairoJoin(PaintLineJoin join) {
  return join == PAINT_JOIN_ROUND   ? CAIRO_LINE_JOIN_ROUND
         : join == PAINT_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                    : CAIRO_LINE_JOIN_MITER;
}

// Checks the style's codes and dash array; PAINT_OK or PAINT_BAD_ARGUMENT
// (PAINT_LIMIT for too many dash entries). `dashTotal` gets the pattern's
// length in user space.
int32_t checkStyle(const PaintStrokeStyle& style, double* dashTotal) {
  if (style.cap < PAINT_CAP_BUTT || style.cap > PAINT_CAP_SQUARE) return PAINT_BAD_ARGUMENT;
  if (style.join < PAINT_JOIN_MITER || style.join > PAINT_JOIN_BEVEL) return PAINT_BAD_ARGUMENT;
  if (!(style.miterLimit >= 1) || !std::isfinite(style.miterLimit)) return PAINT_BAD_ARGUMENT;
  *dashTotal = 0;
  if (style.dashCount < 0 || (style.dashCount > 0 && style.dash == nullptr)) return PAINT_BAD_ARGUMENT;
  if (style.dashCount > PAINT_MAX_DASH_ENTRIES) return PAINT_LIMIT;
  if (!std::isfinite(style.dashPhase)) return PAINT_BAD_ARGUMENT;
  for (int32_t index = 0; index < style.dashCount; index++) {
    if (!(style.dash[index] >= 0) || !std::isfinite(style.dash[index])) return PAINT_BAD_ARGUMENT;
    *dashTotal += style.dash[index];
  }
  if (style.dashCount > 0 && !(*dashTotal > 0)) return PAINT_BAD_ARGUMENT;
  return PAINT_OK;
}

// The dash pieces a stroke makes at most: every subpath starts the
// pattern anew, and the path's user length is at most its device length
// times the longest user length a device pixel can be. A pattern shorter
// than cairo's tolerance is drawn by cairo as two dashes of that length
// with the same coverage, so it counts as that.
double dashPieces(const PaintDevice* device, const PaintStrokeStyle& style, const PenSetup& pen, double dashTotal) {
  if (style.dashCount == 0) return 0;
  double period = dashTotal * pen.dashScale;
  double entries = style.dashCount;
  if (period < PAINT_FLATTEN_TOLERANCE) {
    period = PAINT_FLATTEN_TOLERANCE;
    entries = 2;
  }
  double periods = device->pathLength * pen.userPerDevice / period;
  return (periods + 1 + device->subpaths) * entries;
}

// The pen vertices cairo makes for a round join or cap at this pen size.
double roundPenVertices(const PenSetup& pen) {
  double radius = std::fmax(pen.halfExtentX, pen.halfExtentY);
  if (radius <= PAINT_FLATTEN_TOLERANCE) return 4;
  return std::ceil(3.14159265358979323846 / std::acos(1 - PAINT_FLATTEN_TOLERANCE / radius)) + 1;
}

// The miter limit, lowered where a miter could reach past the coordinate
// limit (a miter is at most the limit times half the pen long): only for
// pens of many thousand pixels does that change a join.
double miterLimitInRange(const PaintStrokeStyle& style, const PenSetup& pen) {
  double half = std::fmax(pen.halfExtentX, pen.halfExtentY);
  double reachable = half > 0 ? PAINT_COORDINATE_LIMIT / half : style.miterLimit;
  return std::fmax(1, std::fmin(style.miterLimit, reachable));
}

}  // namespace

int32_t paintDeviceStroke(PaintDevice* device, const PaintStrokeStyle* style) {
  int32_t result = device->failed;
  double dashTotal = 0;
  PenSetup pen;
  if (result == PAINT_OK) result = checkStyle(*style, &dashTotal);
  if (result == PAINT_OK && !setUpPen(*style, &pen)) result = PAINT_BAD_ARGUMENT;
  if (result != PAINT_OK || device->opCount == 0) {
    paintDropPath(device);
    return result;
  }
  Snap snap = {true, true};
  if (style->strokeAdjust) adjustPen(&pen, &snap);
  double pieces = dashPieces(device, *style, pen, dashTotal);
  if (pieces > double(PAINT_MAX_DASH_PIECES)) result = PAINT_LIMIT;
  if (result == PAINT_OK) {
    double outlined = double(device->pathPieces) + device->subpaths + pieces;
    double roundVertices = 0;
    if (style->join == PAINT_JOIN_ROUND || style->cap == PAINT_CAP_ROUND) {
      roundVertices = outlined * roundPenVertices(pen) / 2;
    }
    if (roundVertices > double(PAINT_MAX_ROUND_PEN_VERTICES)) result = PAINT_LIMIT;
    if (result == PAINT_OK) {
      // The outline: four edges a piece, each crossing the rows its piece
      // of path crosses and the pen's; it reaches past the path's box by
      // half the pen, and a miter by up to the miter limit times that.
      double penRows = std::fmin(2 * pen.halfExtentY + 1, double(device->height) + 1);
      double work = outlined * PAINT_COST_STROKE_PIECE + roundVertices + 4 * device->edgeRows + 4 * outlined * penRows +
                    16 * paintRowCrowding(device) / PAINT_CROWDING_PER_UNIT;
      double reach = std::fmax(miterLimitInRange(*style, pen), 1.5) * std::fmax(pen.halfExtentX, pen.halfExtentY) + 1;
      result = paintChargePainting(device, device->minX - reach, device->minY - reach, device->maxX + reach,
                                   device->maxY + reach, work, 4 * outlined);
    }
  }
  if (result == PAINT_OK) {
    cairo_t* cairo = device->context;
    paintReplayPath(device, style->strokeAdjust ? snapPoint : nullptr, &snap);
    cairo_set_matrix(cairo, &pen.matrix);
    cairo_set_line_width(cairo, pen.width);
    cairo_set_line_cap(cairo, cairoCap(style->cap));
    cairo_set_line_join(cairo, cairoJoin(style->join));
    cairo_set_miter_limit(cairo, miterLimitInRange(*style, pen));
    // A matrix that maps the dashes to nothing (or past any length)
    // strokes them solid.
    double dashes[PAINT_MAX_DASH_ENTRIES];
    double period = dashTotal * pen.dashScale;
    bool dashed = period > 0 && std::isfinite(period) && std::isfinite(style->dashPhase * pen.dashScale);
    int32_t dashCount = dashed ? style->dashCount : 0;
    for (int32_t index = 0; index < dashCount; index++) dashes[index] = style->dash[index] * pen.dashScale;
    cairo_set_dash(cairo, dashes, dashCount, style->dashPhase * pen.dashScale);
    cairo_stroke(cairo);
    cairo_set_dash(cairo, nullptr, 0, 0);
    cairo_identity_matrix(cairo);
    result = paintCairoResult(device);
  }
  paintDropPath(device);
  return result;
}
