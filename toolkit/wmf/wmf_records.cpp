// Walking the records of a metafile.
#include "toolkit/wmf/wmf_records.h"

#include <cstring>

#include "interface/codes.h"
#include "toolkit/wmf/wmf_format.h"

namespace {

// readRasterRecord's answer for a block transfer that copies from the
// device instead of a bitmap: nothing to draw.
constexpr int32_t RASTER_WITHOUT_BITMAP = 0;

// Reads the optional placeable header and the metafile header. Returns
// RES_SUCCESS with `*recordsStart` at the first record, or ERR_FORMAT.
int32_t readHeaders(const unsigned char* data, uint32_t size, WmfFileHeader* header, uint32_t* recordsStart) {
  int32_t result = ERR_FORMAT;
  uint32_t offset = 0;
  uint16_t type = 0;
  uint16_t version = 0;
  std::memset(header, 0, sizeof(*header));
  if (size >= 4 && wmfGetU32(data, 0) == WMF_PLACEABLE_KEY) {
    if (size < WMF_PLACEABLE_SIZE) goto cleanup;
    header->placeable = 1;
    header->boxLeft = wmfGetS16(data, WMF_PLACEABLE_BOX);
    header->boxTop = wmfGetS16(data, WMF_PLACEABLE_BOX + 2);
    header->boxRight = wmfGetS16(data, WMF_PLACEABLE_BOX + 4);
    header->boxBottom = wmfGetS16(data, WMF_PLACEABLE_BOX + 6);
    offset = WMF_PLACEABLE_SIZE;
  }
  if (size - offset < WMF_HEADER_SIZE) goto cleanup;
  type = wmfGetU16(data, offset);
  version = wmfGetU16(data, offset + 4);
  if (type != WMF_TYPE_MEMORY && type != WMF_TYPE_DISK) goto cleanup;
  if (wmfGetU16(data, offset + 2) != WMF_HEADER_WORDS) goto cleanup;
  if (version != WMF_VERSION_1 && version != WMF_VERSION_3) goto cleanup;
  *recordsStart = offset + WMF_HEADER_SIZE;
  result = RES_SUCCESS;
cleanup:
  return result;
}

// Reads a SETWINDOWORG or SETWINDOWEXT record (y, then x). An extent of 0
// on either axis maps nothing and is ignored.
int32_t readWindowRecord(const unsigned char* record, uint32_t recordBytes, uint16_t function, WmfWindow* window) {
  int32_t y = 0;
  int32_t x = 0;
  if (recordBytes < WMF_RECORD_HEADER_SIZE + 4) return ERR_FORMAT;
  y = wmfGetS16(record, 6);
  x = wmfGetS16(record, 8);
  if (function == WMF_SETWINDOWORG) {
    window->orgX = x;
    window->orgY = y;
  } else if (x != 0 && y != 0) {
    window->extX = x;
    window->extY = y;
    window->extSet = 1;
  }
  return RES_SUCCESS;
}

// Reads the fields of a raster record and its bitmap into `raster`.
// Returns RES_SUCCESS, RASTER_WITHOUT_BITMAP, or ERR_FORMAT.
int32_t readRasterRecord(const unsigned char* record, uint32_t recordBytes, uint16_t function, WmfRaster* raster) {
  int32_t result = ERR_FORMAT;
  uint32_t bitmapStart = 0;
  int32_t startScan = 0;
  int32_t scanCount = -1;
  int32_t sourceY = 0;
  int32_t sourceFromTop = 0;  // block transfers count source rows from the top
  std::memset(raster, 0, sizeof(*raster));
  raster->function = function;
  if (function == WMF_STRETCHDIB) {
    bitmapStart = WMF_STRETCHDIB_BITMAP;
    if (recordBytes < bitmapStart) goto cleanup;
    if (wmfGetU16(record, 10) != WMF_DIB_RGB_COLORS) goto cleanup;
    raster->sourceHeight = wmfGetS16(record, 12);
    raster->sourceWidth = wmfGetS16(record, 14);
    sourceY = wmfGetS16(record, 16);
    raster->sourceX = wmfGetS16(record, 18);
    raster->destHeight = wmfGetS16(record, 20);
    raster->destWidth = wmfGetS16(record, 22);
    raster->destY = wmfGetS16(record, 24);
    raster->destX = wmfGetS16(record, 26);
  } else if (function == WMF_DIBSTRETCHBLT) {
    if (recordBytes == WMF_DIBSTRETCHBLT_NO_BITMAP_WORDS * 2) {
      result = RASTER_WITHOUT_BITMAP;
      goto cleanup;
    }
    bitmapStart = WMF_DIBSTRETCHBLT_BITMAP;
    if (recordBytes < bitmapStart) goto cleanup;
    raster->sourceHeight = wmfGetS16(record, 10);
    raster->sourceWidth = wmfGetS16(record, 12);
    sourceY = wmfGetS16(record, 14);
    raster->sourceX = wmfGetS16(record, 16);
    raster->destHeight = wmfGetS16(record, 18);
    raster->destWidth = wmfGetS16(record, 20);
    raster->destY = wmfGetS16(record, 22);
    raster->destX = wmfGetS16(record, 24);
    sourceFromTop = 1;
  } else if (function == WMF_DIBBITBLT) {
    if (recordBytes == WMF_DIBBITBLT_NO_BITMAP_WORDS * 2) {
      result = RASTER_WITHOUT_BITMAP;
      goto cleanup;
    }
    bitmapStart = WMF_DIBBITBLT_BITMAP;
    if (recordBytes < bitmapStart) goto cleanup;
    sourceY = wmfGetS16(record, 10);
    raster->sourceX = wmfGetS16(record, 12);
    raster->destHeight = raster->sourceHeight = wmfGetS16(record, 14);
    raster->destWidth = raster->sourceWidth = wmfGetS16(record, 16);
    raster->destY = wmfGetS16(record, 18);
    raster->destX = wmfGetS16(record, 20);
    sourceFromTop = 1;
  } else {
    bitmapStart = WMF_SETDIBTODEV_BITMAP;
    if (recordBytes < bitmapStart) goto cleanup;
    if (wmfGetU16(record, 6) != WMF_DIB_RGB_COLORS) goto cleanup;
    scanCount = wmfGetU16(record, 8);
    startScan = wmfGetU16(record, 10);
    sourceY = wmfGetS16(record, 12);
    raster->sourceX = wmfGetS16(record, 14);
    raster->destHeight = raster->sourceHeight = wmfGetS16(record, 16);
    raster->destWidth = raster->sourceWidth = wmfGetS16(record, 18);
    raster->destY = wmfGetS16(record, 20);
    raster->destX = wmfGetS16(record, 22);
  }
  if (wmfParseDib(record + bitmapStart, recordBytes - bitmapStart, startScan, scanCount, &raster->dib) != RES_SUCCESS)
    goto cleanup;
  // Bitmap-to-device records measure the source from the bitmap's origin,
  // which for a bottom-up bitmap is its lower left corner.
  if (sourceFromTop || raster->dib.topDown)
    raster->sourceTop = sourceY;
  else
    raster->sourceTop = int64_t(raster->dib.height) - sourceY - raster->sourceHeight;
  result = RES_SUCCESS;
cleanup:
  return result;
}

// True for the functions that carry a bitmap.
bool isRasterFunction(uint16_t function) {
  return function == WMF_STRETCHDIB || function == WMF_DIBSTRETCHBLT || function == WMF_DIBBITBLT ||
         function == WMF_SETDIBTODEV;
}

}  // namespace

// Steps from record to record; each step moves at least one record header
// forward, so the walk ends within the data.
int32_t wmfWalkRecords(const unsigned char* data, uint32_t size, WmfFileHeader* header, WmfRasterVisitor visitor,
                       void* context) {
  int32_t result = ERR_FORMAT;
  uint32_t position = 0;
  WmfWindow window;
  WmfRaster raster;
  std::memset(&window, 0, sizeof(window));
  if (readHeaders(data, size, header, &position) != RES_SUCCESS) goto cleanup;
  while (position < size) {
    uint32_t words = 0;
    uint16_t function = 0;
    uint64_t recordBytes = 0;
    int32_t step = RES_SUCCESS;
    if (size - position < WMF_RECORD_HEADER_SIZE) goto cleanup;
    words = wmfGetU32(data, position);
    function = wmfGetU16(data, position + 4);
    recordBytes = uint64_t(words) * 2;
    if (words < WMF_RECORD_MIN_WORDS || recordBytes > uint64_t(size - position)) goto cleanup;
    if (function == WMF_EOF) break;
    if (function == WMF_SETWINDOWORG || function == WMF_SETWINDOWEXT) {
      step = readWindowRecord(data + position, uint32_t(recordBytes), function, &window);
    } else if (isRasterFunction(function)) {
      step = readRasterRecord(data + position, uint32_t(recordBytes), function, &raster);
      if (step == RES_SUCCESS) {
        raster.window = window;
        step = visitor(context, &raster);
      } else if (step == RASTER_WITHOUT_BITMAP) {
        step = RES_SUCCESS;
      }
    }
    if (step != RES_SUCCESS) {
      result = step;
      goto cleanup;
    }
    position += uint32_t(recordBytes);
  }
  result = RES_SUCCESS;
cleanup:
  return result;
}
