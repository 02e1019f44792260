// The hexadecimal raster loader. It reopens the file, probes it again so
// that the file stands just after the statement that draws the raster,
// sets up the bitmap and its default palette through the kernel, and
// decodes the hexadecimal text that follows into rows, one RowCallback per
// row. Every byte that is not a hexadecimal digit (blanks, line ends,
// anything else) is skipped.
#include "psread/raster_loader.h"

#include <cstddef>
#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "psimage/psimage.h"
#include "psread/probe.h"

// Entries of the palette work area, 4 bytes each (blue, green, red, 0).
constexpr int32_t PALETTE_CAPACITY = 256;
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

// ---- Hexadecimal digits --------------------------------------------------

// Marks a byte that yields no digit.
constexpr unsigned char HEX_SKIP = 0xFF;

// The value of every byte as a hexadecimal digit, or HEX_SKIP.
struct HexDigitTable {
  unsigned char value[256];
};

// Builds the table at compile time: 0-9, A-F and a-f give 0 to 15.
static constexpr HexDigitTable makeHexDigitTable() {
  HexDigitTable table{};
  for (int byte = 0; byte < 256; byte++) {
    unsigned char digit = HEX_SKIP;
    if (byte >= '0' && byte <= '9') digit = (unsigned char)(byte - '0');
    if (byte >= 'A' && byte <= 'F') digit = (unsigned char)(byte - 'A' + 10);
    if (byte >= 'a' && byte <= 'f') digit = (unsigned char)(byte - 'a' + 10);
    table.value[byte] = digit;
  }
  return table;
}

static constexpr HexDigitTable HEX_DIGITS = makeHexDigitTable();
static_assert(HEX_DIGITS.value[unsigned('0')] == 0 && HEX_DIGITS.value[unsigned('9')] == 9, "decimal digits");
static_assert(HEX_DIGITS.value[unsigned('a')] == 10 && HEX_DIGITS.value[unsigned('F')] == 15, "either case");
static_assert(HEX_DIGITS.value[unsigned(' ')] == HEX_SKIP && HEX_DIGITS.value[unsigned('g')] == HEX_SKIP,
              "everything else is skipped");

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
// even one as the high half. The inner loop runs over the delivered part
// of the buffer with one table look-up per byte, two bytes at a time while
// they are both digits (HEX_SKIP has its high bits set, digits do not). Returns false when the
// data ends before the row is complete.
static bool decodeRow(HexSource* source, unsigned char* row, int32_t bytesPerRow) {
  unsigned char* out = row;
  unsigned char* const outEnd = row + bytesPerRow;
  bool highHalf = true;
  bool dataLeft = true;

  while (out < outEnd && dataLeft) {
    if (source->position >= source->available) dataLeft = refillSource(source);
    if (dataLeft) {
      const unsigned char* in = source->buffer + source->position;
      const unsigned char* const inEnd = source->buffer + source->available;
      while (in < inEnd && out < outEnd) {
        // The common case first: two digits in a row make a whole byte.
        if (highHalf && inEnd - in >= 2) {
          unsigned char high = HEX_DIGITS.value[in[0]];
          unsigned char low = HEX_DIGITS.value[in[1]];
          if (((high | low) & 0xF0) == 0) {
            *out++ = (unsigned char)((high << 4) | low);
            in += 2;
            continue;
          }
        }
        unsigned char digit = HEX_DIGITS.value[*in++];
        if (digit != HEX_SKIP) {
          if (highHalf) {
            *out = (unsigned char)(digit << 4);
          } else {
            *out++ |= digit;
          }
          highHalf = !highHalf;
        }
      }
      source->position = int32_t(in - source->buffer);
    }
  }
  return out == outEnd;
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

// Sets up the bitmap for the probed raster: storage through the kernel
// unless the host prepared it (flags bit 0), the default palette, a
// palette handle for whatever count the bitmap then holds (at most the 256
// entries of the work area: a larger count is lowered to 256 so the
// record matches the palette made), row order 0 and the order setting.
static void setUpBitmap(unsigned char* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel,
                        int32_t defaultEntries, int32_t rememberedOrderSetting) {
  unsigned char palette[PALETTE_CAPACITY * PALETTE_ENTRY_SIZE];
  int32_t paletteCount = 0;
  std::memset(palette, 0, sizeof palette);

  if ((recordGet32(bitmap, BitmapField::flags) & BITMAP_FLAG_PREPARED) == 0) {
    KernelInitBitmap(bitmap, width, height, bitsPerPixel);
  }
  if (defaultEntries > 0) {
    fillDefaultPalette(palette, bitsPerPixel, defaultEntries);
    recordSet32(bitmap, BitmapField::paletteCount, defaultEntries);
  }
  paletteCount = recordGet32(bitmap, BitmapField::paletteCount);
  if (paletteCount > 0) {
    if (paletteCount > PALETTE_CAPACITY) {
      paletteCount = PALETTE_CAPACITY;
      recordSet32(bitmap, BitmapField::paletteCount, paletteCount);
    }
    recordSet32(bitmap, BitmapField::paletteHandle, KernelCreatePalette(palette, paletteCount));
  }
  recordSet32(bitmap, BitmapField::rowOrder, 0);
  recordSet32(bitmap, BitmapField::orderSetting,
              rememberedOrderSetting == 0 || rememberedOrderSetting == 1 ? rememberedOrderSetting : 0);
}

// Row flags: the host's bits 1 and 2 always, plus first and last row.
static int32_t rowFlags(int32_t rowIndex, int32_t height) {
  int32_t flags = ROW_FLAGS_ALWAYS;
  if (rowIndex == 0) flags |= ROW_FLAG_FIRST;
  if (rowIndex == height - 1) flags |= ROW_FLAG_LAST;
  return flags;
}

// ---- The loader ------------------------------------------------------------

// Loads the raster. The second probe must succeed and find a raster again:
// otherwise the file would not stand at the data and its PostScript text
// would be decoded as pixels, so the load stops with the probe's
// ERR_NO_MEMORY, or ERR_FORMAT. A depth the loader cannot decode, a
// request without bitmap or RowCallback give ERR_FORMAT; a row larger than
// one kernel block can hold gives ERR_NO_MEMORY before the bitmap is
// touched. Data that ends before the last row gives ERR_FILE_READ after
// the rows completed so far were delivered.
int32_t loadRaster(void* loadRequest, unsigned char* imageInfo) {
  int32_t result = RES_SUCCESS;
  const char* fileName = recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName);
  unsigned char* bitmap = recordGetPointer<unsigned char*>(loadRequest, LoadRequestField::bitmap);
  RowCallback rowCallback = recordGetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback);
  int32_t firstValue = recordGet32(loadRequest, LoadRequestField::rowCallbackFirst);
  int32_t lastValue = recordGet32(loadRequest, LoadRequestField::rowCallbackLast);
  int32_t readBufferSize = recordGet32(loadRequest, LoadRequestField::readBufferSize);
  unsigned char probeRequest[PROBE_REQUEST_SIZE];
  int32_t rememberedOrderSetting = 0;
  int32_t handle = -1;
  int32_t probeResult = RES_NOT_RECOGNIZED;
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
  probeResult = probeFileByTextScan(probeRequest);
  if (probeResult == RES_NOT_RECOGNIZED) {
    // Not the text scan's raster: the PostScript evaluator's, if any.
    result = psimageLoad(handle, loadRequest, imageInfo);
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

  setUpBitmap(bitmap, width, height, bitsPerPixel, defaultEntries, rememberedOrderSetting);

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
      int32_t answer = rowCallback(firstValue, bitmap, rowBuffer, rowFlags(rowIndex, height), rowIndex, 1, lastValue);
      if (answer != 1) result = answer;
    }
  }

cleanup:
  if (rowBuffer != nullptr) KernelFree(rowBuffer);
  if (readBuffer != nullptr) KernelFree(readBuffer);
  if (handle >= 0) KernelClose(handle);
  return result;
}
