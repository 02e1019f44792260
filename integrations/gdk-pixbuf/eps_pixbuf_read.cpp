// The module's probe and row-by-row load, rows converted into a pixbuf.
#include "integrations/gdk-pixbuf/eps_pixbuf_read.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "platform/platform.h"
#include "toolkit/host/host.h"
#include "tools/result_messages.h"
#include "tools/row_conversion.h"

namespace {

constexpr int32_t LOAD_READ_BUFFER_SIZE = 65536;
constexpr int PATH_CAPACITY = 4096;
// The module's file name, beside this loader.
constexpr char EPS_MODULE_FILE_NAME[] = "KVXEPSFM.DLL";

// One load: the pixbuf rows go into and what has arrived.
struct PixbufSink {
  GdkPixbuf* pixbuf;
  int32_t format;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  RowConverter converter;
  unsigned char* delivered;  // one flag per row index
  int32_t rowsDelivered;
  int refused;
  int outOfMemory;  // the pixbuf or the row flags could not be made
};

// Path of the EPS module in the folder of the object holding this code
// (symbolic links resolved, so a loader linked into gdk-pixbuf's folder
// still finds its own), in `out`; 0 when it cannot be worked out.
int modulePathBesideLoader(char* out, int outSize) {
  char loaderPath[PATH_CAPACITY];
  char* resolved = nullptr;
  char* lastSlash = nullptr;
  int written = 0;
  int ok = 0;
  if (platformModulePath(reinterpret_cast<PlatformModule>(&modulePathBesideLoader), loaderPath,
                         int32_t(sizeof(loaderPath))) < 0)
    goto cleanup;
  resolved = realpath(loaderPath, nullptr);
  if (resolved == nullptr) goto cleanup;
  lastSlash = std::strrchr(resolved, '/');
  if (lastSlash == nullptr) goto cleanup;
  *lastSlash = '\0';
  written = g_snprintf(out, gulong(outSize), "%s/%s", resolved, EPS_MODULE_FILE_NAME);
  ok = written > 0 && written < outSize;
cleanup:
  std::free(resolved);
  return ok;
}

// The HostRowSink: converts the row into its pixbuf row. A row outside the
// image or delivered twice ends the load.
int32_t takeRow(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex, int32_t flags) {
  PixbufSink* sink = static_cast<PixbufSink*>(context);
  // The pixels are made at the first row, not at the probe, so a file
  // that claims a large image and delivers nothing costs nothing. The
  // palette that decides each index's colour is attached by the loader
  // before its first row.
  if (sink->pixbuf == nullptr) {
    sink->pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, sink->width, sink->height);
    sink->delivered = static_cast<unsigned char*>(std::calloc(size_t(sink->height), 1));
    if (sink->pixbuf == nullptr || sink->delivered == nullptr) {
      sink->outOfMemory = 1;
      sink->refused = 1;
      return 0;
    }
    rowConverterSetup(&sink->converter, sink->format, sink->bitsPerPixel, sink->width, bitmap);
  }
  if (rowIndex < 0 || rowIndex >= sink->height || sink->delivered[rowIndex]) {
    sink->refused = 1;
    return 0;
  }
  guchar* pixels = gdk_pixbuf_get_pixels(sink->pixbuf);
  int stride = gdk_pixbuf_get_rowstride(sink->pixbuf);
  rowConvert(&sink->converter, row, 3, pixels + size_t(rowIndex) * size_t(stride));
  sink->delivered[rowIndex] = 1;
  sink->rowsDelivered++;
  return 1;
}

// The probed image's size and depth, checked: 0 with `error` set when the
// converter cannot take it.
int checkProbe(PixbufSink* sink, GError** error) {
  if (sink->width < 1 || sink->height < 1 || !rowDepthSupported(sink->bitsPerPixel) ||
      int64_t(sink->width) * 4 > INT_MAX) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "EPS image of %d x %d pixels at %d bits cannot be read", int(sink->width), int(sink->height),
                int(sink->bitsPerPixel));
    return 0;
  }
  return 1;
}

// Probes the file and asks the caller's size query; 0 with `error` set, or
// with *skipped = 1 when no pixels are wanted.
int prepare(const HostFilter* filter, const char* path, PixbufSink* sink, EpsPixbufSizeQuery sizeQuery, void* context,
            int* skipped, GError** error) {
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  std::memset(imageInfo, 0, sizeof(imageInfo));
  char reason[RESULT_MESSAGE_CAPACITY];
  int32_t result = hostProbe(filter, path, imageInfo);
  if (result != RES_SUCCESS) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "EPS module: %s",
                resultMessage(result, reason, int(sizeof(reason))));
    return 0;
  }
  sink->format = recordGet32(imageInfo, ImageInfoField::format);
  sink->width = recordGet32(imageInfo, ImageInfoField::width);
  sink->height = recordGet32(imageInfo, ImageInfoField::height);
  sink->bitsPerPixel = recordGet32(imageInfo, ImageInfoField::bitsPerPixel);
  if (!checkProbe(sink, error)) return 0;
  if (sizeQuery != nullptr) {
    int width = sink->width, height = sink->height;
    sizeQuery(&width, &height, context);
    if (width == 0 || height == 0) {
      *skipped = 1;
      return 0;
    }
  }
  return 1;
}

}  // namespace

// Probe, then load with the sink; the pixbuf is handed back only when
// every row arrived and the module reported success.
GdkPixbuf* epsPixbufRead(const char* path, EpsPixbufSizeQuery sizeQuery, void* context, int* skipped, GError** error) {
  GdkPixbuf* result = nullptr;
  char modulePath[PATH_CAPACITY];
  HostFilter filter;
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  HostLoadOptions options;
  PixbufSink sink;
  int32_t loaded = 0;
  char reason[RESULT_MESSAGE_CAPACITY];
  std::memset(&filter, 0, sizeof(filter));
  std::memset(&sink, 0, sizeof(sink));
  hostBitmapClear(bitmap);
  *skipped = 0;
  if (!modulePathBesideLoader(modulePath, int(sizeof(modulePath))) || !hostOpenFilter(modulePath, &filter)) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "The EPS module %s could not be loaded",
                EPS_MODULE_FILE_NAME);
    goto cleanup;
  }
  if (!prepare(&filter, path, &sink, sizeQuery, context, skipped, error)) goto cleanup;
  recordSet32(bitmap, BitmapField::flags, BITMAP_FLAG_PREPARED);
  recordSet32(bitmap, BitmapField::width, sink.width);
  recordSet32(bitmap, BitmapField::height, sink.height);
  recordSet32(bitmap, BitmapField::bitsPerPixel, sink.bitsPerPixel);
  options.readBufferSize = LOAD_READ_BUFFER_SIZE;
  options.storeRows = 0;
  options.sink = takeRow;
  options.sinkContext = &sink;
  loaded = hostLoad(&filter, path, bitmap, &options);
  if (sink.outOfMemory) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "Not enough memory for an EPS image of %d x %d pixels", int(sink.width), int(sink.height));
    goto cleanup;
  }
  if (loaded != RES_SUCCESS) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "EPS module: %s",
                resultMessage(loaded, reason, int(sizeof(reason))));
    goto cleanup;
  }
  if (sink.refused || sink.rowsDelivered != sink.height) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "EPS module: %d of the image's %d rows were delivered in order", int(sink.rowsDelivered),
                int(sink.height));
    goto cleanup;
  }
  result = sink.pixbuf;
  sink.pixbuf = nullptr;
cleanup:
  if (sink.pixbuf != nullptr) g_object_unref(sink.pixbuf);
  std::free(sink.delivered);
  hostBitmapRelease(bitmap);
  hostCloseFilter(&filter);
  return result;
}
