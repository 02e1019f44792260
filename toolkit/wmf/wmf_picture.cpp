// Image size, pixel mapping, depth and palette of a metafile.
#include "toolkit/wmf/wmf_picture.h"

#include <cstring>

#include "interface/codes.h"
#include "toolkit/wmf/wmf_format.h"
#include "toolkit/wmf/wmf_limits.h"

namespace {

// What the first walk gathers about the raster records.
struct RasterSummary {
  int32_t rasterCount;
  WmfWindow firstWindow;   // window in force at the first raster record
  int32_t boundsSet;       // 1 once a drawing record widened the bounds
  int64_t minX, minY, maxX, maxY;
  int32_t sharedIndexed;   // 1 while all records share a depth <= 8 and a colour table
  int32_t sharedBitCount;
  unsigned char sharedPalette[WMF_PALETTE_CAPACITY * 4];
  int32_t anyRle8, anyRle4;
};

// What the second walk counts.
struct PaintMeasure {
  const WmfPicture* picture;
  int64_t painted;  // pixels painted after clipping
  int64_t budget;
};

// Rounds a quotient toward minus infinity.
int64_t floorDivide(int64_t numerator, int64_t denominator) {
  int64_t quotient = numerator / denominator;
  if (numerator % denominator != 0 && ((numerator < 0) != (denominator < 0))) quotient--;
  return quotient;
}

// Expands a bitmap's colour table to all 2^bits entries of blue, green,
// red, 0, black where the table stops.
void expandPalette(const WmfDib* dib, unsigned char* palette) {
  int32_t entries = 1 << dib->bitCount;
  std::memset(palette, 0, WMF_PALETTE_CAPACITY * 4);
  for (int32_t i = 0; i < entries; i++) wmfDibColour(dib, uint32_t(i), palette + 4 * i);
}

// First walk: counts the records, keeps the first window, widens the
// destination bounds and follows whether one depth and palette serve all.
int32_t summarise(void* context, const WmfRaster* raster) {
  RasterSummary* summary = static_cast<RasterSummary*>(context);
  const WmfDib* dib = &raster->dib;
  unsigned char palette[WMF_PALETTE_CAPACITY * 4];
  if (summary->rasterCount == 0) {
    summary->firstWindow = raster->window;
    summary->sharedIndexed = dib->bitCount <= 8 ? 1 : 0;
    summary->sharedBitCount = dib->bitCount;
    if (summary->sharedIndexed) expandPalette(dib, summary->sharedPalette);
  } else if (summary->sharedIndexed) {
    if (dib->bitCount != summary->sharedBitCount) {
      summary->sharedIndexed = 0;
    } else {
      expandPalette(dib, palette);
      if (std::memcmp(palette, summary->sharedPalette, sizeof(palette)) != 0) summary->sharedIndexed = 0;
    }
  }
  summary->rasterCount++;
  if (dib->compression == DIB_COMPRESSION_RLE8) summary->anyRle8 = 1;
  if (dib->compression == DIB_COMPRESSION_RLE4) summary->anyRle4 = 1;
  if (wmfRasterDraws(raster)) {
    int64_t left = minimum(raster->destX, int64_t(raster->destX) + raster->destWidth);
    int64_t right = maximum(raster->destX, int64_t(raster->destX) + raster->destWidth);
    int64_t top = minimum(raster->destY, int64_t(raster->destY) + raster->destHeight);
    int64_t bottom = maximum(raster->destY, int64_t(raster->destY) + raster->destHeight);
    if (!summary->boundsSet) {
      summary->minX = left;
      summary->maxX = right;
      summary->minY = top;
      summary->maxY = bottom;
      summary->boundsSet = 1;
    } else {
      summary->minX = minimum(summary->minX, left);
      summary->maxX = maximum(summary->maxX, right);
      summary->minY = minimum(summary->minY, top);
      summary->maxY = maximum(summary->maxY, bottom);
    }
  }
  return RES_SUCCESS;
}

// Second walk: adds up the clipped area each record paints and stops the
// walk once the budget is spent.
int32_t measurePaint(void* context, const WmfRaster* raster) {
  PaintMeasure* measure = static_cast<PaintMeasure*>(context);
  int64_t x0, y0, x1, y1;
  int64_t width = 0;
  int64_t height = 0;
  if (!wmfRasterDraws(raster)) return RES_SUCCESS;
  wmfDestinationPixels(measure->picture, raster, &x0, &y0, &x1, &y1);
  width = minimum(measure->picture->width, maximum(x0, x1)) - maximum(0, minimum(x0, x1));
  height = minimum(measure->picture->height, maximum(y0, y1)) - maximum(0, minimum(y0, y1));
  if (width <= 0 || height <= 0) return RES_SUCCESS;
  measure->painted += width * height;
  return measure->painted > measure->budget ? ERR_FORMAT : RES_SUCCESS;
}

// Chooses the image size and mapping. Returns RES_SUCCESS or ERR_FORMAT
// for an empty image.
int32_t chooseGeometry(const RasterSummary* summary, const WmfFileHeader* header, WmfPicture* picture) {
  int64_t width = 0;
  int64_t height = 0;
  if (summary->firstWindow.extSet) {
    picture->mapping = WMF_MAP_WINDOW;
    width = summary->firstWindow.extX < 0 ? -int64_t(summary->firstWindow.extX) : summary->firstWindow.extX;
    height = summary->firstWindow.extY < 0 ? -int64_t(summary->firstWindow.extY) : summary->firstWindow.extY;
  } else if (header->placeable) {
    picture->mapping = WMF_MAP_BOX;
    picture->originX = int32_t(minimum(header->boxLeft, header->boxRight));
    picture->originY = int32_t(minimum(header->boxTop, header->boxBottom));
    width = maximum(header->boxLeft, header->boxRight) - picture->originX;
    height = maximum(header->boxTop, header->boxBottom) - picture->originY;
  } else if (summary->boundsSet) {
    picture->mapping = WMF_MAP_BOUNDS;
    picture->originX = int32_t(summary->minX);
    picture->originY = int32_t(summary->minY);
    width = summary->maxX - summary->minX;
    height = summary->maxY - summary->minY;
  }
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return ERR_FORMAT;
  picture->width = int32_t(width);
  picture->height = int32_t(height);
  return RES_SUCCESS;
}

// Applies the depth rule and sizes the rows. Returns RES_SUCCESS or
// ERR_FORMAT for an image above what a metafile of `size` bytes may have
// (wmfImageByteLimit, wmfImagePixelLimit).
int32_t chooseDepth(const RasterSummary* summary, uint32_t size, WmfPicture* picture) {
  int64_t rowBytes = 0;
  int32_t white = -1;
  if (summary->sharedIndexed) {
    int32_t entries = 1 << summary->sharedBitCount;
    for (int32_t i = 0; i < entries && white < 0; i++) {
      const unsigned char* entry = summary->sharedPalette + 4 * i;
      if (entry[0] == 255 && entry[1] == 255 && entry[2] == 255) white = i;
    }
  }
  if (white >= 0) {
    picture->bitsPerPixel = summary->sharedBitCount;
    picture->paletteCount = 1 << summary->sharedBitCount;
    std::memcpy(picture->palette, summary->sharedPalette, sizeof(picture->palette));
    picture->fillIndex = white;
  } else {
    picture->bitsPerPixel = 24;
    picture->paletteCount = 0;
    picture->fillIndex = 0;
  }
  rowBytes = ((int64_t(picture->width) * picture->bitsPerPixel + 31) / 32) * 4;
  // Pixels first: within their limit the bytes cannot overflow 64 bits.
  if (int64_t(picture->width) * picture->height > wmfImagePixelLimit(size)) return ERR_FORMAT;
  if (rowBytes * picture->height > wmfImageByteLimit(size)) return ERR_FORMAT;
  picture->rowBytes = uint32_t(rowBytes);
  return RES_SUCCESS;
}

}  // namespace

// Two walks: the first gathers the summary, the second checks the paint
// budget against the chosen geometry.
int32_t wmfReadPicture(const unsigned char* data, uint32_t size, WmfPicture* picture) {
  int32_t result = ERR_FORMAT;
  RasterSummary summary;
  WmfFileHeader header;
  PaintMeasure measure;
  std::memset(&summary, 0, sizeof(summary));
  std::memset(picture, 0, sizeof(*picture));
  result = wmfWalkRecords(data, size, &header, summarise, &summary);
  if (result != RES_SUCCESS) goto cleanup;
  result = ERR_FORMAT;
  if (summary.rasterCount == 0) goto cleanup;
  if (chooseGeometry(&summary, &header, picture) != RES_SUCCESS) goto cleanup;
  if (chooseDepth(&summary, size, picture) != RES_SUCCESS) goto cleanup;
  picture->compression = summary.anyRle8 ? "RLE8" : summary.anyRle4 ? "RLE4" : "None";
  measure.picture = picture;
  measure.painted = 0;
  measure.budget = WMF_PAINT_BUDGET_FACTOR * int64_t(picture->width) * picture->height + WMF_PAINT_BUDGET_EXTRA;
  result = wmfWalkRecords(data, size, &header, measurePaint, &measure);
cleanup:
  return result;
}

// Maps the destination's corners to pixels.
void wmfDestinationPixels(const WmfPicture* picture, const WmfRaster* raster, int64_t* x0, int64_t* y0, int64_t* x1,
                          int64_t* y1) {
  int64_t left = raster->destX;
  int64_t top = raster->destY;
  int64_t right = left + raster->destWidth;
  int64_t bottom = top + raster->destHeight;
  if (picture->mapping == WMF_MAP_WINDOW) {
    const WmfWindow* window = &raster->window;
    *x0 = floorDivide((left - window->orgX) * picture->width, window->extX);
    *x1 = floorDivide((right - window->orgX) * picture->width, window->extX);
    *y0 = floorDivide((top - window->orgY) * picture->height, window->extY);
    *y1 = floorDivide((bottom - window->orgY) * picture->height, window->extY);
  } else {
    *x0 = left - picture->originX;
    *x1 = right - picture->originX;
    *y0 = top - picture->originY;
    *y1 = bottom - picture->originY;
  }
}
