// The hexadecimal raster loader. It reopens the file, probes it again so
// that the file stands just after the statement that draws the raster,
// sets up the bitmap and its default palette through the kernel, and
// decodes the hexadecimal text that follows into rows, one RowCallback per
// row. Every byte that is not a hexadecimal digit (blanks, line ends,
// anything else) is skipped.
#include "psread/raster_loader.h"

#include <cstddef>
#include <cstring>

#include "epsi/epsi_preview.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"
#include "psread/hex_decode.h"
#include "psimage/psimage.h"
#include "psread/probe.h"

// Bytes of a palette entry (blue, green, red, 0).
constexpr size_t PALETTE_ENTRY_SIZE = 4;

// Open flags and permission for reading the raster file.
constexpr int32_t RASTER_OPEN_FLAGS = KERNEL_OPEN_BINARY;
constexpr int32_t RASTER_OPEN_PERMISSION = KERNEL_PERMISSION_READ;

// Largest buffer the kernel can be asked for in one block.
constexpr int64_t LARGEST_BUFFER = INT32_MAX;
// Largest row buffer the loader sets up: 4 bytes per pixel for rows of up
// to 16 million pixels. A wider row (a width taken from a file that has no
// such image) is refused like an allocation that fails, bitmap already set
// up, instead of making and clearing hundreds of megabytes before the
// first digit is read.
constexpr int64_t ROW_BUFFER_LIMIT = 64 * 1024 * 1024;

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

// Loads the raster. The second probe must succeed and find a raster again:
// otherwise the file would not stand at the data and its PostScript text
// would be decoded as pixels, so the load stops with the probe's
// ERR_NO_MEMORY, or ERR_FORMAT. A depth the loader cannot decode, a
// request without bitmap or RowCallback give ERR_FORMAT; a row larger than
// one kernel block can hold gives ERR_NO_MEMORY before the bitmap is
// touched. Data that ends before the last row gives ERR_FILE_READ after
// the rows completed so far were delivered (at once, before the row buffer
// is made, when the file cannot hold even one row).
// The compression text the PostScript evaluator's probe starts with.
static const char EVALUATOR_COMPRESSION_PREFIX[] = "PostScript program";

// A file the text scan does not read is loaded by the reader after it that
// the host's probe named: the EPSI preview, else the PostScript evaluator.
// When the host's ImageInfo names neither (a host that fills it itself), a
// file in which the evaluator finds no raster may still carry an EPSI
// preview. Each reader checks the file again, so a host that names the
// wrong one gets ERR_FORMAT, never another image.
static int32_t loadByLaterReader(void* loadRequest, int32_t handle, unsigned char* imageInfo, bool hostNamedEpsi,
                                 bool hostNamedEvaluator, int32_t orderSetting) {
  int32_t result = ERR_FORMAT;
  if (!hostNamedEpsi) result = psimageLoad(handle, loadRequest, imageInfo);
  if (hostNamedEpsi || (result == ERR_FORMAT && !hostNamedEvaluator)) {
    int32_t epsiResult = probeEpsiPreview(handle, imageInfo);
    if (epsiResult == RES_SUCCESS) result = loadEpsiPreview(loadRequest, handle, orderSetting);
    else if (epsiResult == ERR_NO_MEMORY) result = ERR_NO_MEMORY;
    else result = ERR_FORMAT;
  }
  return result;
}

int32_t loadRaster(void* loadRequest, unsigned char* imageInfo) {
  int32_t result = RES_SUCCESS;
  const char* fileName = recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName);
  unsigned char* bitmap = recordGetPointer<unsigned char*>(loadRequest, LoadRequestField::bitmap);
  RowCallback rowCallback = recordGetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback);
  int32_t firstValue = recordGet32(loadRequest, LoadRequestField::rowCallbackFirst);
  int32_t lastValue = recordGet32(loadRequest, LoadRequestField::rowCallbackLast);
  int32_t readBufferSize = recordGet32(loadRequest, LoadRequestField::readBufferSize);
  unsigned char probeRequest[PROBE_REQUEST_SIZE];
  unsigned char defaultPalette[BITMAP_PALETTE_CAPACITY * PALETTE_ENTRY_SIZE];
  int32_t rememberedOrderSetting = 0;
  int32_t handle = -1;
  int32_t probeResult = RES_NOT_RECOGNIZED;
  bool hostNamedEpsi = false;
  bool hostNamedEvaluator = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t defaultEntries = 0;
  int32_t bitmapWidth = 0;
  int64_t bytesPerRow = 0;
  int64_t rowBufferSize = 0;
  unsigned char* readBuffer = nullptr;
  unsigned char* rowBuffer = nullptr;
  HexSource source = {};

  if (bitmap == nullptr || rowCallback == nullptr) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  rememberedOrderSetting = recordGet32(bitmap, BitmapField::orderSetting);

  handle = KernelOpen(fileName, RASTER_OPEN_FLAGS, RASTER_OPEN_PERMISSION);
  if (handle < 0) {
    result = ERR_FILE_OPEN;
    goto cleanup;
  }

  std::memset(probeRequest, 0, sizeof probeRequest);
  recordSet32(probeRequest, ProbeRequestField::handle, handle);
  recordSetPointer(probeRequest, ProbeRequestField::imageInfo, imageInfo);
  hostNamedEpsi = isEpsiPreviewInfo(imageInfo);
  hostNamedEvaluator = std::strncmp(reinterpret_cast<const char*>(imageInfo) + ImageInfoField::compression,
                                    EVALUATOR_COMPRESSION_PREFIX, sizeof EVALUATOR_COMPRESSION_PREFIX - 1) == 0;
  probeResult = probeFileByTextScan(probeRequest);
  if (probeResult == RES_NOT_RECOGNIZED) {
    result = loadByLaterReader(loadRequest, handle, imageInfo, hostNamedEpsi, hostNamedEvaluator,
                               rememberedOrderSetting);
    goto cleanup;
  }
  if (probeResult != RES_SUCCESS || recordGet32(imageInfo, ImageInfoField::format) != FMT_EPS_RASTER) {
    result = probeResult == ERR_NO_MEMORY ? ERR_NO_MEMORY : ERR_FORMAT;
    goto cleanup;
  }

  width = recordGet32(imageInfo, ImageInfoField::width);
  height = recordGet32(imageInfo, ImageInfoField::height);
  bitsPerPixel = recordGet32(imageInfo, ImageInfoField::bitsPerPixel);
  if (!chooseLayout(bitsPerPixel, width, &defaultEntries, &bytesPerRow)) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  if (bytesPerRow > LARGEST_BUFFER) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }

  fillDefaultPalette(defaultPalette, bitsPerPixel, defaultEntries);
  setUpLoadBitmap(bitmap, width, height, bitsPerPixel, defaultPalette, defaultEntries, rememberedOrderSetting);

  if (readBufferSize < 1) readBufferSize = DEFAULT_READ_BUFFER_SIZE;
  readBuffer = static_cast<unsigned char*>(KernelAllocate(readBufferSize));
  if (readBuffer == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  // The row buffer is never smaller than a row: 4 bytes per pixel cover
  // every depth. It is zeroed, as fresh kernel memory holds garbage.
  bitmapWidth = recordGet32(bitmap, BitmapField::width);
  rowBufferSize = 4 * int64_t(width > bitmapWidth ? width : bitmapWidth) + 16;
  if (rowBufferSize > ROW_BUFFER_LIMIT) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  if (height > 0 && !fileCanHoldRow(handle, bytesPerRow)) {
    result = ERR_FILE_READ;
    goto cleanup;
  }
  rowBuffer = static_cast<unsigned char*>(KernelAllocate(int32_t(rowBufferSize)));
  if (rowBuffer == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  std::memset(rowBuffer, 0, size_t(rowBufferSize));

  // The buffer starts empty: the first row's decoding fills it.
  source.handle = handle;
  source.buffer = readBuffer;
  source.capacity = readBufferSize;

  for (int32_t rowIndex = 0; rowIndex < height && result == RES_SUCCESS; rowIndex++) {
    if (!decodeRow(&source, rowBuffer, int32_t(bytesPerRow))) {
      result = ERR_FILE_READ;
    } else {
      int32_t answer = rowCallback(firstValue, bitmap, rowBuffer, loadRowFlags(rowIndex, height), rowIndex, 1, lastValue);
      if (answer != 1) result = answer;
    }
  }

cleanup:
  if (rowBuffer != nullptr) KernelFree(rowBuffer);
  if (readBuffer != nullptr) KernelFree(readBuffer);
  if (handle >= 0) KernelClose(handle);
  return result;
}
