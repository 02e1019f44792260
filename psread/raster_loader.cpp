// The hexadecimal raster loader. The file stands just after the statement
// that draws the raster (the load dispatch reopened it and probed it again
// with the text scan); the loader sets up the bitmap and its default
// palette through the kernel, and decodes the hexadecimal text that
// follows into rows, one RowCallback per row. Every byte that is not a hexadecimal digit (blanks, line ends,
// anything else) is skipped.
#include "psread/raster_loader.h"

#include <cstddef>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"
#include "hex/hex_decode.h"

// Bytes of a palette entry (blue, green, red, 0).
constexpr size_t PALETTE_ENTRY_SIZE = 4;

// Largest buffer the kernel can be asked for in one block.
constexpr int64_t LARGEST_BUFFER = INT32_MAX;

// ---- Reading the data ----------------------------------------------------

// The read buffer and how much of it the latest read filled. Only the
// bytes a read actually delivered are ever decoded, and a read is made
// only when more data is needed, so a read that delivers nothing ends the
// data for good.
struct HexSource {
  int32_t handle;
  unsigned char* buffer;
  int32_t capacity;   // bytes asked for per read
  int32_t available;  // bytes the latest read delivered
  int32_t position;   // next byte to take
};

// Reads the next buffer full. Returns false at the end of the file or on a
// failed read (a count of 0 or below).
static bool refillSource(HexSource* source) {
  int32_t count = KernelRead(source->handle, source->buffer, source->capacity);
  if (count < 0) count = 0;
  if (count > source->capacity) count = source->capacity;
  source->available = count;
  source->position = 0;
  return count > 0;
}

// Decodes one row of `bytesPerRow` bytes: digit k goes to byte k / 2, the
// even one as the high half (hexDecode, which uses the processor's vector
// instructions where it has them). A digit whose partner lies in the next
// buffer full is carried across the refill. Returns false when the data
// ends before the row is complete.
static bool decodeRow(HexSource* source, unsigned char* row, int32_t bytesPerRow) {
  int32_t produced = 0;
  int32_t pendingDigit = HEX_NO_PENDING_DIGIT;
  bool dataLeft = true;

  while (produced < bytesPerRow && dataLeft) {
    if (source->position >= source->available) dataLeft = refillSource(source);
    if (dataLeft) {
      HexDecodeProgress progress = hexDecode(source->buffer + source->position, source->available - source->position,
                                             row + produced, bytesPerRow - produced, &pendingDigit);
      source->position += progress.consumed;
      produced += progress.produced;
    }
  }
  return produced == bytesPerRow;
}

// ---- Bitmap set-up -------------------------------------------------------

// Palette entries and bytes per row of hexadecimal data for a depth.
// Returns false for a depth the loader cannot decode. Bytes per row are
// computed in 64 bits, so a huge width cannot wrap into a small row.
static bool chooseLayout(int32_t bitsPerPixel, int32_t width, int32_t* paletteEntries, int64_t* bytesPerRow) {
  bool supported = true;
  int64_t pixels = width;
  switch (bitsPerPixel) {
    case 1:
      *paletteEntries = 2;
      *bytesPerRow = (pixels + 7) / 8;
      break;
    case 4:
      *paletteEntries = 16;
      *bytesPerRow = (pixels + 1) / 2;
      break;
    case 8:
      *paletteEntries = 256;
      *bytesPerRow = pixels;
      break;
    case 24:
      *paletteEntries = 0;
      *bytesPerRow = 3 * pixels;
      break;
    case 32:
      *paletteEntries = 0;
      *bytesPerRow = 4 * pixels;
      break;
    default:
      supported = false;
      break;
  }
  if (supported && *bytesPerRow < 0) *bytesPerRow = 0;
  return supported;
}

// Writes the default palette of a depth into the work area: black and
// white for 1 bit, 16 greys of step 16 for 4 bits, 256 greys for 8 bits.
static void fillDefaultPalette(unsigned char* palette, int32_t bitsPerPixel, int32_t entries) {
  int32_t step = bitsPerPixel == 1 ? 255 : bitsPerPixel == 4 ? 16 : 1;
  for (int32_t index = 0; index < entries; index++) {
    unsigned char grey = (unsigned char)(index * step);
    unsigned char* entry = palette + size_t(index) * PALETTE_ENTRY_SIZE;
    entry[0] = grey;  // blue
    entry[1] = grey;  // green
    entry[2] = grey;  // red
    entry[3] = 0;
  }
}

// ---- The loader ------------------------------------------------------------

// True when the bytes left in the file, from where the data starts, can
// hold the two digits of every byte of one row. A row buffer is sized by
// the width the file claims; when not even the first row can be complete,
// the load ends as a short file would, before that buffer is made. A file
// whose size cannot be learnt is given the benefit of the doubt.
static bool fileCanHoldRow(int32_t handle, int64_t bytesPerRow) {
  int32_t position = KernelSeek(handle, 0, KERNEL_SEEK_CURRENT);
  int32_t end = position >= 0 ? KernelSeek(handle, 0, KERNEL_SEEK_END) : -1;
  if (position < 0) return true;
  if (KernelSeek(handle, position, KERNEL_SEEK_SET) != position) return false;
  return end < 0 || int64_t(end) - position >= 2 * bytesPerRow;
}

// What the set-up step hands to the row loop: where the rows go (the
// request's bitmap and RowCallback, the raster's height), and the two
// buffers. The buffers belong to loadRaster, which frees them.
struct RasterRows {
  LoadRowTarget target;
  int32_t bytesPerRow;  // of hexadecimal data
  unsigned char* rowBuffer;
  HexSource source;  // holds the read buffer
};

// Sets up the load: the layout of the depth, the bitmap and its default
// palette, the read buffer and the zeroed row buffer. A depth the loader
// cannot decode gives ERR_FORMAT; a row larger than one kernel block can
// hold gives ERR_NO_MEMORY before the bitmap is touched. A row buffer
// past the loader kit's limit (a width taken from a file that has no such
// image) is refused like an allocation that fails, bitmap already set up.
// When the file cannot hold even the first row, ERR_FILE_READ comes
// before the row buffer is made.
static int32_t setUpRasterRows(void* loadRequest, int32_t handle, const unsigned char* imageInfo,
                               int32_t orderSetting, RasterRows* rows) {
  int32_t result = RES_SUCCESS;
  unsigned char defaultPalette[BITMAP_PALETTE_CAPACITY * PALETTE_ENTRY_SIZE];
  int32_t readBufferSize = recordGet32(loadRequest, LoadRequestField::readBufferSize);
  int32_t width = recordGet32(imageInfo, ImageInfoField::width);
  int32_t bitsPerPixel = recordGet32(imageInfo, ImageInfoField::bitsPerPixel);
  int32_t height = recordGet32(imageInfo, ImageInfoField::height);
  int32_t defaultEntries = 0;
  int64_t bytesPerRow = 0;
  int64_t rowBufferSize = 0;

  rows->target = loadRowTarget(loadRequest, height);
  if (!chooseLayout(bitsPerPixel, width, &defaultEntries, &bytesPerRow)) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  if (bytesPerRow > LARGEST_BUFFER) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  rows->bytesPerRow = int32_t(bytesPerRow);

  fillDefaultPalette(defaultPalette, bitsPerPixel, defaultEntries);
  setUpLoadBitmap(rows->target.bitmap, width, height, bitsPerPixel, defaultPalette, defaultEntries, orderSetting);

  // The buffer starts empty: the first row's decoding fills it.
  if (readBufferSize < 1) readBufferSize = DEFAULT_READ_BUFFER_SIZE;
  rows->source.handle = handle;
  rows->source.capacity = readBufferSize;
  rows->source.buffer = static_cast<unsigned char*>(KernelAllocate(readBufferSize));
  if (rows->source.buffer == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  // The row buffer is the loader kit's, never smaller than a row: 4 bytes
  // per pixel cover every depth. Its limit is checked before the file's
  // size is, so that a claimed width too wide for any buffer is refused as
  // such whatever the file holds.
  if (loadRowBufferSize(rows->target.bitmap, width) > LOAD_ROW_BUFFER_LIMIT) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  if (height > 0 && !fileCanHoldRow(handle, bytesPerRow)) {
    result = ERR_FILE_READ;
    goto cleanup;
  }
  result = allocateLoadRowBuffer(rows->target.bitmap, width, 0, &rows->rowBuffer, &rowBufferSize);

cleanup:
  return result;
}

// Decodes and delivers the rows, top first. Data that ends before the last
// row gives ERR_FILE_READ after the rows completed so far were delivered;
// a RowCallback answer other than 1 ends the load with that answer.
static int32_t deliverRasterRows(RasterRows* rows) {
  int32_t result = RES_SUCCESS;
  for (int32_t rowIndex = 0; rowIndex < rows->target.height && result == RES_SUCCESS; rowIndex++) {
    if (!decodeRow(&rows->source, rows->rowBuffer, rows->bytesPerRow)) {
      result = ERR_FILE_READ;
    } else {
      int32_t answer = deliverLoadRow(&rows->target, rows->rowBuffer, rowIndex);
      if (answer != 1) result = answer;
    }
  }
  return result;
}

// Loads the raster: the set-up step, then the row loop.
int32_t loadRaster(void* loadRequest, int32_t handle, const unsigned char* imageInfo, int32_t orderSetting) {
  RasterRows rows = {};
  int32_t result = setUpRasterRows(loadRequest, handle, imageInfo, orderSetting, &rows);
  if (result == RES_SUCCESS) result = deliverRasterRows(&rows);
  if (rows.rowBuffer != nullptr) KernelFree(rows.rowBuffer);
  if (rows.source.buffer != nullptr) KernelFree(rows.source.buffer);
  return result;
}
