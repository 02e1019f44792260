// The painting device: one page of pixels that paths, clips and images are
// painted on, in device space (pixels, y down, origin at the top left
// corner of the page). It paints with cairo's image surface; nothing above
// this folder sees cairo.
//
// The language side hands everything over already in device terms: path
// points in device pixels (it transforms user space itself), colours as
// device bytes, image samples decoded to rows. What stays in user space is
// the pen of a stroke: paintDeviceStroke takes the transformation matrix,
// so a line width, its dashes and its caps are measured in user space and
// a non-uniform matrix draws the oval pen the language defines.
//
// Every procedure answers a PAINT_ result. A refused operation paints
// nothing and leaves the page as it was; the path built so far is dropped
// by every fill, stroke and clip whatever its result (images leave it). Everything that reaches
// cairo is bounded (points, flattened pieces, dash pieces, saves, clips,
// page size, coordinates, image samples) and charged to the page's account
// (PaintBudget) before it is painted, so a page ends quickly whatever its
// file claims. Painting is deterministic: the same calls give the same
// bytes in every build.
#pragma once

#include <cstdint>

// Results.
constexpr int32_t PAINT_OK = 0;
constexpr int32_t PAINT_BAD_ARGUMENT = -1;  // NaN, a negative dash, no current point, an unknown code
constexpr int32_t PAINT_LIMIT = -2;         // past one of the device's limits below
constexpr int32_t PAINT_BUDGET = -3;        // the account refused the cost
constexpr int32_t PAINT_NO_MEMORY = -4;     // cairo could not allocate; the device stays failed
constexpr int32_t PAINT_PAGE_TOO_LARGE = -5;

// The device's limits. A page has at most PAINT_MAX_PIXELS pixels (4 bytes
// each while it is painted) and at most PAINT_MAX_SIDE on a side (cairo's
// own limit for an image surface).
constexpr int64_t PAINT_MAX_PIXELS = int64_t(1) << 25;  // 32 Mi pixels, 128 MiB
constexpr int32_t PAINT_MAX_SIDE = 32767;
// Points of one path (a curve has three), and the pieces its curves
// flatten into, estimated as cairo flattens them.
constexpr int32_t PAINT_MAX_PATH_POINTS = 1 << 20;
constexpr int64_t PAINT_MAX_FLAT_PIECES = int64_t(1) << 21;
// Dash pieces one stroke may make, and entries of a dash array.
constexpr int64_t PAINT_MAX_DASH_PIECES = int64_t(1) << 20;
constexpr int32_t PAINT_MAX_DASH_ENTRIES = 64;
// The pen vertices the round joins and caps of one stroke may add (each
// join or cap of a round pen is a polygon of the pen's size): a pen of
// many thousand pixels on a long path would otherwise keep cairo busy for
// seconds.
constexpr int64_t PAINT_MAX_ROUND_PEN_VERTICES = int64_t(1) << 21;
// Nested saves, and clip paths in force at once.
constexpr int32_t PAINT_MAX_SAVE_DEPTH = 256;
constexpr int32_t PAINT_MAX_CLIPS = 256;
// Samples of one image or mask (4 bytes each while painted: 64 MiB); a
// taller image can be painted in bands, each under its own matrix.
constexpr int64_t PAINT_MAX_IMAGE_SAMPLES = int64_t(1) << 24;
// cairo holds coordinates in 24.8 fixed point (up to 2^23 pixels): every
// coordinate is clamped to +-PAINT_COORDINATE_LIMIT, a stroke's pen to
// PAINT_PEN_LIMIT pixels and its miter limit to what keeps a miter inside
// the same range, so a point and its outline stay in range. A point past
// the limit is moved onto it: a segment that reaches that far (1e38) keeps
// its start on the page but changes direction.
constexpr double PAINT_COORDINATE_LIMIT = 4194304.0;  // 2^22
constexpr double PAINT_PEN_LIMIT = 1048576.0;         // 2^20

// The most one fill, stroke, clip or image may cost, in the account's
// units (a few tenths of a second of cairo's work): cairo's scan conversion
// works row by row on every edge a row crosses, and its clips intersect
// polygons, whose crossings grow with the product of their sizes.
constexpr int64_t PAINT_MAX_OPERATION_UNITS = int64_t(1) << 22;
// With these limits cairo's memory for one painting (its path, about 50
// bytes an edge of its polygon) stays under about 100 MiB besides the page
// and the kept path (17 bytes a point).

// Costs charged to the account, in its units.
constexpr int64_t PAINT_COST_SEGMENT = 1;        // each segment, and each piece a curve flattens into
constexpr int64_t PAINT_COST_STROKE_PIECE = 4;   // each segment or dash piece a stroke outlines,
                                                 // plus 1 per vertex its round joins and caps add
constexpr int64_t PAINT_PIXELS_PER_UNIT = 64;    // painted pixels (the painted area's box on the page)
constexpr int64_t PAINT_COST_CLIP_IN_FORCE = 1;  // per segment of every clip path in force, per painting
// Scan conversion: 1 a page row an edge crosses (a stroke's outline 4 per
// row of its path's edges and of its pen), and, per row, the edges that
// start in it times the edges that cross it, divided by
// PAINT_CROWDING_PER_UNIT (cairo sorts the edges that start in a row into
// those it holds: a path of many short crossing edges costs it the square
// of their number per row; a stroke's outline counts 16 times). A clip's
// crossings: its segments times the segments it meets (its own and those
// of the clips in force), divided by PAINT_CROSSINGS_PER_UNIT.
constexpr int64_t PAINT_CROWDING_PER_UNIT = 256;
constexpr int64_t PAINT_CROSSINGS_PER_UNIT = 16;

// The account a page is charged to; the evaluator's budget implements it.
// `charge` takes `units` from `account` and answers 0, or nonzero when the
// account cannot pay: the operation then paints nothing and answers
// PAINT_BUDGET. A null `charge` charges nothing (the limits still hold).
struct PaintBudget {
  int (*charge)(void* account, int64_t units);
  void* account;
};

enum PaintFormat : int32_t {
  PAINT_FORMAT_RGB = 0,   // rows of width x 3 bytes, red first
  PAINT_FORMAT_GREY = 1,  // rows of width bytes (the green channel: the caller paints grey colours only)
};

enum PaintFillRule : int32_t {
  PAINT_NONZERO = 0,
  PAINT_EVEN_ODD = 1,
};

enum PaintLineCap : int32_t { PAINT_CAP_BUTT = 0, PAINT_CAP_ROUND = 1, PAINT_CAP_SQUARE = 2 };
enum PaintLineJoin : int32_t { PAINT_JOIN_MITER = 0, PAINT_JOIN_ROUND = 1, PAINT_JOIN_BEVEL = 2 };

// An affine matrix in the language's order: x' = a x + c y + tx,
// y' = b x + d y + ty.
struct PaintMatrix {
  double a, b, c, d, tx, ty;
};

// How a path is stroked. `matrix` maps user space to device space (only
// its linear part counts): width, dashes and phase are in user space under
// it. Width 0 draws the thinnest line the device can: one pixel, its
// dashes scaled by the matrix's mean stretch. A matrix that maps the pen
// to (nearly) nothing is singular; its stroke is drawn as the thinnest
// line, dashes measured along the direction the matrix keeps.
// Stroke adjustment snaps the path to the pixel grid as the line's width
// needs (pixel centres for an odd number of pixels, edges for even) and
// rounds a uniform width to whole pixels, as a device without
// anti-aliasing would draw it. Ghostscript with anti-aliasing
// (GraphicsAlphaBits 4) adjusts nothing: to match it, leave it off.
struct PaintStrokeStyle {
  PaintMatrix matrix;
  double width;
  PaintLineCap cap;
  PaintLineJoin join;
  double miterLimit;   // at least 1
  const double* dash;  // dashCount lengths, none negative, not all zero; null for a solid line
  int32_t dashCount;
  double dashPhase;
  int32_t strokeAdjust;  // nonzero: on
};

// Samples of an image, already decoded: `height` rows of `width` samples,
// row 0 first, `stride` bytes apart. RGB: 3 bytes a sample; grey: 1.
struct PaintImage {
  int32_t width;
  int32_t height;
  PaintFormat format;
  const uint8_t* rows;
  int32_t stride;
};

// A stencil: `height` rows of `width` bits, most significant bit first,
// `stride` bytes apart. A bit equal to `paintWhere` (0 or 1) paints the
// current colour; the other leaves the page as it was.
struct PaintMask {
  int32_t width;
  int32_t height;
  const uint8_t* rows;
  int32_t stride;
  int32_t paintWhere;
};

// The device's record. Its fields are the device's own: callers use the
// procedures below.
struct PaintDevice {
  struct _cairo_surface* surface;
  struct _cairo* context;
  PaintBudget budget;
  int32_t width;
  int32_t height;
  PaintFormat format;
  int32_t failed;  // a PAINT_NO_MEMORY result, kept: cairo's context is spent
  // The path being built, kept here until a painting replays it into
  // cairo (a stroke adjusts its points first): one code a segment
  // (PAINT_SEGMENT_...) and two coordinates a point.
  uint8_t* ops;
  double* points;
  int32_t opCount;
  int32_t opCapacity;
  int32_t pathPoints;
  int32_t pointCapacity;
  int64_t pathPieces;  // segments, curves counted as their flattened pieces
  int32_t subpaths;
  double pathLength;  // device length of its lines and curves' control polygons
  double edgeRows;    // page rows its edges cross, each edge at least one
  // Per page row: the edges that start in it, and the change in the number
  // of edges that cross it (a difference array), over rows firstRow to
  // lastRow; they measure how crowded cairo's scan conversion gets.
  int32_t* rowStarts;
  int32_t* rowChanges;
  int32_t firstRow;
  int32_t lastRow;
  double minX, minY, maxX, maxY;
  int32_t hasCurrentPoint;
  double currentX, currentY, startX, startY;
  // Saves and the clips in force, per save level.
  int32_t saveDepth;
  int32_t clipCount[PAINT_MAX_SAVE_DEPTH + 1];
  int64_t clipPieces[PAINT_MAX_SAVE_DEPTH + 1];
};

// Opens a white page of width x height pixels charged to `budget` (copied;
// null for none). PAINT_PAGE_TOO_LARGE for an empty page or one past the
// limits. On failure the device is left closed (safe to close again).
int32_t paintDeviceOpen(PaintDevice* device, int32_t width, int32_t height, PaintFormat format,
                        const PaintBudget* budget);
// Frees everything the device holds. Safe on a closed or zeroed device.
void paintDeviceClose(PaintDevice* device);

// Path building in device pixels. A lineto, curveto or closepath without a
// current point answers PAINT_BAD_ARGUMENT, as do NaN coordinates.
void paintDeviceNewPath(PaintDevice* device);
int32_t paintDeviceMoveTo(PaintDevice* device, double x, double y);
int32_t paintDeviceLineTo(PaintDevice* device, double x, double y);
int32_t paintDeviceCurveTo(PaintDevice* device, double x1, double y1, double x2, double y2, double x3, double y3);
int32_t paintDeviceClosePath(PaintDevice* device);

// The colour later paintings use, device bytes.
void paintDeviceSetColour(PaintDevice* device, uint8_t red, uint8_t green, uint8_t blue);

// Fills, strokes or clips by the path built so far, and drops it. A clip
// intersects the clip in force until the restore of the current save.
int32_t paintDeviceFill(PaintDevice* device, PaintFillRule rule);
int32_t paintDeviceStroke(PaintDevice* device, const PaintStrokeStyle* style);
int32_t paintDeviceClip(PaintDevice* device, PaintFillRule rule);

// Saves the clip (and colour) in force; restore brings back the last saved.
// A restore without a save answers PAINT_BAD_ARGUMENT.
int32_t paintDeviceSave(PaintDevice* device);
int32_t paintDeviceRestore(PaintDevice* device);

// Paints an image (or the current colour through a stencil) under
// `sampleToDevice`, which maps sample space (x from 0 to width, y from 0 at
// the top of row 0 to height) to device pixels. Each device pixel takes the
// sample its centre falls in (no interpolation), and only pixels whose
// centre falls inside the image are painted, as Ghostscript paints images
// at its default settings. A singular matrix paints nothing (PAINT_OK).
int32_t paintDeviceImage(PaintDevice* device, const PaintImage* image, const PaintMatrix* sampleToDevice);
int32_t paintDeviceImageMask(PaintDevice* device, const PaintMask* mask, const PaintMatrix* sampleToDevice);

// Copies row `y` of the page (0 is the top) to `out` in the device's
// format: width x 3 bytes for RGB, width for grey. PAINT_BAD_ARGUMENT for a
// row off the page or `capacity` too small.
int32_t paintDeviceReadRow(const PaintDevice* device, int32_t y, uint8_t* out, int32_t capacity);
