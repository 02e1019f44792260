// The page: opening and closing it, the colour, saves and restores of the
// clip, filling and clipping by the path, the account, and reading the
// rows out.
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(_WIN32)
#include <mutex>
#else
#include <dlfcn.h>
#endif

#include "psimage/paint/paint_internal.h"

namespace {

#if defined(_WIN32)
// A static cairo on Windows sets up its locks on first use, unguarded: the
// first use happens once here, under a once flag, before any page opens.
void prepareCairoOnce() {
  static std::once_flag prepared;
  std::call_once(prepared, [] { cairo_pattern_destroy(cairo_pattern_create_rgb(0, 0, 0)); });
}
#endif

#if !defined(_WIN32)
// cairo and pixman keep caches in their own globals for the life of the
// process (pixman's implementations, made when it loads; cairo's pools of
// freed objects). When a shared module holding the device is unloaded,
// the shared libraries it brought would go with it and leave those blocks
// behind: they stay loaded instead, once the device's code has been
// loaded. (On Windows both are linked in statically.)
__attribute__((constructor)) void keepCairoLoaded() {
  const char* const libraries[] = {"libcairo.so.2", "libpixman-1.so.0"};
  for (const char* library : libraries) {
    // The loading object's own reference keeps it loaded until here; this
    // one, never closed, keeps it loaded after.
    dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}
#endif

cairo_fill_rule_t cairoRule(PaintFillRule rule) {
  return rule == PAINT_EVEN_ODD ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

// Answers the device's kept failure, or PAINT_BAD_ARGUMENT for a rule that
// is neither, else PAINT_OK.
int32_t checkPainting(const PaintDevice* device, PaintFillRule rule) {
  if (device->failed != PAINT_OK) return device->failed;
  if (rule != PAINT_NONZERO && rule != PAINT_EVEN_ODD) return PAINT_BAD_ARGUMENT;
  return PAINT_OK;
}

}  // namespace

int32_t paintCharge(PaintDevice* device, int64_t units) {
  if (device->budget.charge == nullptr || units <= 0) return PAINT_OK;
  return device->budget.charge(device->budget.account, units) == 0 ? PAINT_OK : PAINT_BUDGET;
}

int64_t paintPixelUnits(const PaintDevice* device, double minX, double minY, double maxX, double maxY) {
  if (minX < 0) minX = 0;
  if (minY < 0) minY = 0;
  if (maxX > device->width) maxX = device->width;
  if (maxY > device->height) maxY = device->height;
  if (!(maxX > minX) || !(maxY > minY)) return 0;
  double pixels = (std::ceil(maxX) - std::floor(minX)) * (std::ceil(maxY) - std::floor(minY));
  return int64_t(pixels) / PAINT_PIXELS_PER_UNIT + 1;
}

int32_t paintChargePainting(PaintDevice* device, double minX, double minY, double maxX, double maxY, double work,
                            double pieces) {
  double clips = double(device->clipPieces[device->saveDepth]);
  double units = work + double(paintPixelUnits(device, minX, minY, maxX, maxY)) + clips * PAINT_COST_CLIP_IN_FORCE +
                 pieces * clips / PAINT_CROSSINGS_PER_UNIT;
  if (!(units <= double(PAINT_MAX_OPERATION_UNITS))) return PAINT_LIMIT;
  return paintCharge(device, int64_t(units));
}

int32_t paintCairoResult(PaintDevice* device) {
  cairo_status_t status = cairo_status(device->context);
  if (status == CAIRO_STATUS_SUCCESS) return PAINT_OK;
  device->failed = PAINT_NO_MEMORY;
  return device->failed;
}

int32_t paintDeviceOpen(PaintDevice* device, int32_t width, int32_t height, PaintFormat format,
                        const PaintBudget* budget) {
  std::memset(device, 0, sizeof *device);
  paintDropPath(device);
  if (budget != nullptr) device->budget = *budget;
  if (format != PAINT_FORMAT_RGB && format != PAINT_FORMAT_GREY) return PAINT_BAD_ARGUMENT;
  if (width <= 0 || height <= 0 || width > PAINT_MAX_SIDE || height > PAINT_MAX_SIDE ||
      int64_t(width) * height > PAINT_MAX_PIXELS) {
    return PAINT_PAGE_TOO_LARGE;
  }
  device->width = width;
  device->height = height;
  device->format = format;
  device->rowStarts = static_cast<int32_t*>(std::calloc(size_t(height) + 1, sizeof(int32_t)));
  device->rowChanges = static_cast<int32_t*>(std::calloc(size_t(height) + 2, sizeof(int32_t)));
  if (device->rowStarts == nullptr || device->rowChanges == nullptr) {
    paintDeviceClose(device);
    return PAINT_NO_MEMORY;
  }
  if (paintCharge(device, paintPixelUnits(device, 0, 0, width, height)) != PAINT_OK) {
    paintDeviceClose(device);
    return PAINT_BUDGET;
  }
#if defined(_WIN32)
  prepareCairoOnce();
#endif
  device->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(device->surface) != CAIRO_STATUS_SUCCESS) {
    paintDeviceClose(device);
    return PAINT_NO_MEMORY;
  }
  device->context = cairo_create(device->surface);
  if (cairo_status(device->context) != CAIRO_STATUS_SUCCESS) {
    paintDeviceClose(device);
    return PAINT_NO_MEMORY;
  }
  cairo_set_source_rgb(device->context, 1, 1, 1);
  cairo_paint(device->context);
  cairo_set_source_rgb(device->context, 0, 0, 0);
  if (paintCairoResult(device) != PAINT_OK) {
    paintDeviceClose(device);
    return PAINT_NO_MEMORY;
  }
  return PAINT_OK;
}

void paintDeviceClose(PaintDevice* device) {
  if (device->context != nullptr) cairo_destroy(device->context);
  if (device->surface != nullptr) cairo_surface_destroy(device->surface);
  std::free(device->ops);
  std::free(device->points);
  std::free(device->rowStarts);
  std::free(device->rowChanges);
  std::memset(device, 0, sizeof *device);
}

void paintDeviceSetColour(PaintDevice* device, uint8_t red, uint8_t green, uint8_t blue) {
  if (device->context == nullptr) return;
  cairo_set_source_rgb(device->context, red / 255.0, green / 255.0, blue / 255.0);
}

int32_t paintDeviceFill(PaintDevice* device, PaintFillRule rule) {
  int32_t result = checkPainting(device, rule);
  if (result == PAINT_OK && device->opCount > 0) {
    double pieces = double(device->pathPieces);
    result = paintChargePainting(
        device, device->minX, device->minY, device->maxX, device->maxY,
        pieces * PAINT_COST_SEGMENT + device->edgeRows + paintRowCrowding(device) / PAINT_CROWDING_PER_UNIT, pieces);
    if (result == PAINT_OK) {
      paintReplayPath(device, nullptr, nullptr);
      cairo_set_fill_rule(device->context, cairoRule(rule));
      cairo_fill(device->context);
      result = paintCairoResult(device);
    }
  }
  paintDropPath(device);
  return result;
}

int32_t paintDeviceClip(PaintDevice* device, PaintFillRule rule) {
  int32_t result = checkPainting(device, rule);
  int32_t depth = device->saveDepth;
  if (result == PAINT_OK && device->clipCount[depth] >= PAINT_MAX_CLIPS) result = PAINT_LIMIT;
  if (result == PAINT_OK) {
    // Its own crossings, and those with the clips in force.
    double pieces = double(device->pathPieces);
    double work = pieces * PAINT_COST_SEGMENT + device->edgeRows + paintRowCrowding(device) / PAINT_CROWDING_PER_UNIT +
                  pieces * pieces / PAINT_CROSSINGS_PER_UNIT;
    result = paintChargePainting(device, device->minX, device->minY, device->maxX, device->maxY, work, pieces);
  }
  if (result == PAINT_OK) {
    // An empty path clips everything away, as in the language.
    paintReplayPath(device, nullptr, nullptr);
    cairo_set_fill_rule(device->context, cairoRule(rule));
    cairo_clip(device->context);
    result = paintCairoResult(device);
    if (result == PAINT_OK) {
      device->clipCount[depth]++;
      device->clipPieces[depth] += device->pathPieces + 1;
    }
  }
  paintDropPath(device);
  return result;
}

int32_t paintDeviceSave(PaintDevice* device) {
  if (device->failed != PAINT_OK) return device->failed;
  if (device->saveDepth >= PAINT_MAX_SAVE_DEPTH) return PAINT_LIMIT;
  cairo_save(device->context);
  int32_t result = paintCairoResult(device);
  if (result != PAINT_OK) return result;
  int32_t depth = ++device->saveDepth;
  device->clipCount[depth] = device->clipCount[depth - 1];
  device->clipPieces[depth] = device->clipPieces[depth - 1];
  return PAINT_OK;
}

int32_t paintDeviceRestore(PaintDevice* device) {
  if (device->failed != PAINT_OK) return device->failed;
  if (device->saveDepth == 0) return PAINT_BAD_ARGUMENT;
  cairo_restore(device->context);
  device->saveDepth--;
  return paintCairoResult(device);
}

int32_t paintDeviceReadRow(const PaintDevice* device, int32_t y, uint8_t* out, int32_t capacity) {
  if (device->surface == nullptr || y < 0 || y >= device->height) return PAINT_BAD_ARGUMENT;
  int32_t channels = device->format == PAINT_FORMAT_RGB ? 3 : 1;
  if (capacity < device->width * channels) return PAINT_BAD_ARGUMENT;
  cairo_surface_flush(device->surface);
  const unsigned char* data = cairo_image_surface_get_data(device->surface);
  int stride = cairo_image_surface_get_stride(device->surface);
  const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(stride) * size_t(y));
  for (int32_t x = 0; x < device->width; x++) {
    uint32_t pixel = row[x];
    if (channels == 3) {
      out[3 * x] = uint8_t(pixel >> 16);
      out[3 * x + 1] = uint8_t(pixel >> 8);
      out[3 * x + 2] = uint8_t(pixel);
    } else {
      out[x] = uint8_t(pixel >> 8);
    }
  }
  return PAINT_OK;
}
