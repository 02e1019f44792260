// Images and stencil masks under a matrix: the samples copied into a cairo
// surface and painted nearest-sample into the pixels whose centre falls
// inside the image's parallelogram, as Ghostscript paints images when it
// does not interpolate.
#include <cmath>

#include "psimage/paint/paint_internal.h"

namespace {

// The image's corners on the page, its box, and the matrix from the page
// back to sample space.
struct Placement {
  // Four x, y pairs going round the outline: the images of (0, 0), (width, 0), (width, height) and
  // (0, height), each already clamped.
  double corners[8];
  double minX, minY, maxX, maxY;
  // Inverted only when `place` sets `painted`; for a singular matrix it is not a usable inverse,
  // so callers return before building a pattern from it.
  cairo_matrix_t pageToSample;
};

// Finite matrix entries can still overflow once multiplied by the image's size; an infinite result
// lands on the limit like any other far point.
double clampCoordinate(double value) {
  if (value > PAINT_COORDINATE_LIMIT) return PAINT_COORDINATE_LIMIT;
  if (value < -PAINT_COORDINATE_LIMIT) return -PAINT_COORDINATE_LIMIT;
  return value;
}

// Fills `placement` for a width x height image under `m`: PAINT_OK, or
// PAINT_BAD_ARGUMENT for a matrix that is not finite. `painted` is false
// for a singular matrix, which paints nothing.
int32_t place(const PaintMatrix& m, int32_t width, int32_t height, Placement* placement, bool* painted) {
  double values[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (double value : values) {
    if (!std::isfinite(value)) return PAINT_BAD_ARGUMENT;
  }
  cairo_matrix_init(&placement->pageToSample, m.a, m.b, m.c, m.d, m.tx, m.ty);
  double det = m.a * m.d - m.b * m.c;
  // The threshold grows with the square of the entries, as the determinant does, so the test
  // judges the matrix's shape and not its scale. With a = d = 0.001 and b = c = 0, det is 1e-6
  // against 4e-18, and the image paints; with all four entries 1, det is 0 and it does not.
  double size = std::fabs(m.a) + std::fabs(m.b) + std::fabs(m.c) + std::fabs(m.d);
  *painted = std::isfinite(det) && std::fabs(det) > 1e-12 * size * size &&
             cairo_matrix_invert(&placement->pageToSample) == CAIRO_STATUS_SUCCESS;
  // Order matters: neighbours here are joined by an edge in `tracePlacement`, and swapping two
  // would trace a crossed outline.
  const double sample[8] = {0, 0, double(width), 0, double(width), double(height), 0, double(height)};
  placement->minX = placement->minY = HUGE_VAL;
  placement->maxX = placement->maxY = -HUGE_VAL;
  for (int corner = 0; corner < 4; corner++) {
    double x = clampCoordinate(m.a * sample[2 * corner] + m.c * sample[2 * corner + 1] + m.tx);
    double y = clampCoordinate(m.b * sample[2 * corner] + m.d * sample[2 * corner + 1] + m.ty);
    placement->corners[2 * corner] = x;
    placement->corners[2 * corner + 1] = y;
    placement->minX = std::fmin(placement->minX, x);
    placement->minY = std::fmin(placement->minY, y);
    placement->maxX = std::fmax(placement->maxX, x);
    placement->maxY = std::fmax(placement->maxY, y);
  }
  return PAINT_OK;
}

// Checks an image's (or mask's) size and row layout against the limits.
int32_t checkSamples(int32_t width, int32_t height, const uint8_t* rows, int32_t stride, int32_t rowBytes) {
  if (width <= 0 || height <= 0 || rows == nullptr || stride < rowBytes) return PAINT_BAD_ARGUMENT;
  // The side limits alone are not enough: 32767 x 32767 is far past the sample limit, while 4096 x
  // 4096 is exactly 2^24 and passes.
  if (width > PAINT_MAX_SIDE || height > PAINT_MAX_SIDE || int64_t(width) * height > PAINT_MAX_IMAGE_SAMPLES) {
    return PAINT_LIMIT;
  }
  return PAINT_OK;
}

// The parallelogram as cairo's path.
void tracePlacement(cairo_t* cairo, const Placement& placement) {
  // This is the context's own path, not the one kept in the device, so a path being built survives
  // an image.
  cairo_new_path(cairo);
  cairo_move_to(cairo, placement.corners[0], placement.corners[1]);
  for (int corner = 1; corner < 4; corner++) {
    cairo_line_to(cairo, placement.corners[2 * corner], placement.corners[2 * corner + 1]);
  }
  cairo_close_path(cairo);
}

// Charges the image's samples, the pixels it covers and the rows its four
// edges cross.
int32_t chargeImage(PaintDevice* device, const Placement& placement, int32_t width, int32_t height) {
  // Rows off the page cost nothing. A 640 x 480 image whose box spans rows 0 to 100 gives 640 *
  // 480 / 64 + 1 = 4801 for samples and 4 * 101 = 404 for edges, 5205 in all, before the box's
  // pixels and the clips are added.
  double top = std::fmin(std::fmax(placement.minY, 0), device->height);
  double bottom = std::fmin(std::fmax(placement.maxY, 0), device->height);
  double work = double(int64_t(width) * height / PAINT_PIXELS_PER_UNIT + 1) + 4 * (bottom - top + 1);
  return paintChargePainting(device, placement.minX, placement.minY, placement.maxX, placement.maxY, work, 4);
}

// A surface pattern over `surface` that samples nearest under `placement`.
cairo_pattern_t* samplePattern(cairo_surface_t* surface, const Placement& placement, cairo_extend_t extend) {
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  // cairo wants the matrix from the page to the pattern, hence the inverse.
  cairo_pattern_set_matrix(pattern, &placement.pageToSample);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(pattern, extend);
  return pattern;
}

}  // namespace

int32_t paintDeviceImage(PaintDevice* device, const PaintImage* image, const PaintMatrix* sampleToDevice) {
  if (device->failed != PAINT_OK) return device->failed;
  if (image->format != PAINT_FORMAT_RGB && image->format != PAINT_FORMAT_GREY) return PAINT_BAD_ARGUMENT;
  int32_t channels = image->format == PAINT_FORMAT_RGB ? 3 : 1;
  int32_t result = checkSamples(image->width, image->height, image->rows, image->stride,
                                image->width > 0 ? image->width * channels : 0);
  Placement placement;
  bool painted = false;
  if (result == PAINT_OK) result = place(*sampleToDevice, image->width, image->height, &placement, &painted);
  if (result != PAINT_OK || !painted) return result;
  // Charged before the surface is allocated, so a refused image costs neither memory nor copying.
  result = chargeImage(device, placement, image->width, image->height);
  if (result != PAINT_OK) return result;

  cairo_surface_t* samples = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width, image->height);
  if (cairo_surface_status(samples) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(samples);
    // Only this image fails: `failed` is not set, since the page's context has not been touched.
    return PAINT_NO_MEMORY;
  }
  cairo_surface_flush(samples);
  unsigned char* data = cairo_image_surface_get_data(samples);
  int stride = cairo_image_surface_get_stride(samples);
  for (int32_t y = 0; y < image->height; y++) {
    const uint8_t* in = image->rows + size_t(image->stride) * size_t(y);
    uint32_t* out = reinterpret_cast<uint32_t*>(data + size_t(stride) * size_t(y));
    for (int32_t x = 0; x < image->width; x++) {
      const uint8_t* sample = in + x * channels;
      uint32_t red = sample[0];
      uint32_t green = channels == 3 ? sample[1] : red;
      uint32_t blue = channels == 3 ? sample[2] : red;
      // An RGB24 pixel is a native 32-bit word with its top byte unused: red 255, green 128, blue
      // 0 becomes 0xFF8000.
      out[x] = (red << 16) | (green << 8) | blue;
    }
  }
  // Tells cairo the pixels were written behind its back; the flush before the writing is the other
  // half of that pair.
  cairo_surface_mark_dirty(samples);

  cairo_t* cairo = device->context;
  // Padding repeats the border samples, so a centre that rounds to just outside the image still
  // gets a colour instead of transparency.
  cairo_pattern_t* pattern = samplePattern(samples, placement, CAIRO_EXTEND_PAD);
  // The save keeps the current colour and antialiasing, both replaced below, for later paintings.
  cairo_save(cairo);
  cairo_set_source(cairo, pattern);
  cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
  tracePlacement(cairo, placement);
  cairo_fill(cairo);
  cairo_restore(cairo);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(samples);
  // A cairo context keeps its first error, so one check here covers all the calls above.
  return paintCairoResult(device);
}

int32_t paintDeviceImageMask(PaintDevice* device, const PaintMask* mask, const PaintMatrix* sampleToDevice) {
  if (device->failed != PAINT_OK) return device->failed;
  if (mask->paintWhere != 0 && mask->paintWhere != 1) return PAINT_BAD_ARGUMENT;
  int32_t result =
      checkSamples(mask->width, mask->height, mask->rows, mask->stride, mask->width > 0 ? (mask->width + 7) / 8 : 0);
  Placement placement;
  bool painted = false;
  if (result == PAINT_OK) result = place(*sampleToDevice, mask->width, mask->height, &placement, &painted);
  if (result != PAINT_OK || !painted) return result;
  result = chargeImage(device, placement, mask->width, mask->height);
  if (result != PAINT_OK) return result;

  cairo_surface_t* stencil = cairo_image_surface_create(CAIRO_FORMAT_A8, mask->width, mask->height);
  if (cairo_surface_status(stencil) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(stencil);
    return PAINT_NO_MEMORY;
  }
  cairo_surface_flush(stencil);
  unsigned char* data = cairo_image_surface_get_data(stencil);
  int stride = cairo_image_surface_get_stride(stencil);
  for (int32_t y = 0; y < mask->height; y++) {
    const uint8_t* in = mask->rows + size_t(mask->stride) * size_t(y);
    unsigned char* out = data + size_t(stride) * size_t(y);
    for (int32_t x = 0; x < mask->width; x++) {
      // Sample 10 is in byte 1, shifted right by 5: the third bit from the top.
      int bit = (in[x >> 3] >> (7 - (x & 7))) & 1;
      out[x] = bit == mask->paintWhere ? 255 : 0;
    }
  }
  cairo_surface_mark_dirty(stencil);

  cairo_t* cairo = device->context;
  cairo_pattern_t* pattern = samplePattern(stencil, placement, CAIRO_EXTEND_PAD);
  cairo_save(cairo);
  cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
  tracePlacement(cairo, placement);
  // `cairo_mask` paints wherever the clip allows, and the padded pattern has no end, so without
  // this clip the border samples would smear across the page. The restore removes it, which is why
  // the device's clip counts stay unchanged.
  cairo_clip(cairo);
  // The source is still the current colour; the stencil supplies only the alpha, 255 or 0.
  cairo_mask(cairo, pattern);
  cairo_restore(cairo);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(stencil);
  return paintCairoResult(device);
}
