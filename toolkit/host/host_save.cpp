// Saving through a filter: the host's SaveRequest and its conversion of a
// bitmap into 8-bit grey or 24-bit colour rows (SaveStart, SaveGetRow,
// SaveEnd).
#include <cstdlib>
#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/host/host.h"
#include "toolkit/host/host_internal.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

// The host's ConversionDescriptor: width at 8 and height at 12 for the
// filter; the rest is the host's own.
constexpr size_t DESCRIPTOR_BITS_OFFSET = 0;          // the depth SaveStart was asked for
constexpr size_t DESCRIPTOR_SOURCE_BITS_OFFSET = 4;   // the bitmap's depth when it started
constexpr size_t DESCRIPTOR_TABLES_OFFSET = 16;       // the ConversionTables

// True for the depths the conversion reads.
bool isConvertibleDepth(int32_t bitsPerPixel) {
  return isBitmapDepth(bitsPerPixel);
}

// True when one stored row of the bitmap holds `width` pixels at its depth.
bool rowHoldsPixels(const unsigned char* bitmap, int32_t width) {
  int64_t needed = (int64_t(width) * recordGet32(bitmap, BitmapField::bitsPerPixel) + 7) / 8;
  return int64_t(recordGet32(bitmap, BitmapField::rowBytes)) >= needed;
}

// True when the bitmap is something the conversion can read safely: a
// supported depth, a size of 0 or more, and (unless it has no pixels at
// all) storage large enough for every row.
bool isConvertibleBitmap(const unsigned char* bitmap) {
  bool convertible = false;
  int32_t width = recordGet32(bitmap, BitmapField::width);
  int32_t height = recordGet32(bitmap, BitmapField::height);
  int64_t rowBytes = recordGet32(bitmap, BitmapField::rowBytes);
  if (!isConvertibleDepth(recordGet32(bitmap, BitmapField::bitsPerPixel))) goto cleanup;
  if (width < 0 || height < 0) goto cleanup;
  if (width == 0 || height == 0) {
    convertible = true;
    goto cleanup;
  }
  if (recordGetPointer<unsigned char*>(bitmap, BitmapField::pixels) == nullptr) goto cleanup;
  if (!rowHoldsPixels(bitmap, width)) goto cleanup;
  if (rowBytes * height > int64_t(recordGet32(bitmap, BitmapField::pixelBytes))) goto cleanup;
  convertible = true;
cleanup:
  return convertible;
}

// Palette index or sample value `value` of a 1-, 4- or 8-bit pixel as grey:
// the entry's luma with a palette, a grey ramp without one.
unsigned char indexToGrey(int32_t value, int32_t bitsPerPixel, const unsigned char* palette, int32_t paletteCount) {
  const unsigned char* entry = nullptr;
  if (palette != nullptr) {
    if (value >= paletteCount) return 0;
    entry = palette + 4 * value;
    return (unsigned char)hostLuma(entry[0], entry[1], entry[2]);
  }
  if (bitsPerPixel == 1) return value != 0 ? 255 : 0;
  if (bitsPerPixel == 4) return (unsigned char)(17 * value);
  return (unsigned char)value;
}

// The conversion's tables, made once by hostSaveStart from the bitmap's
// depth and palette, so a row costs one look-up a pixel.
struct ConversionTables {
  int32_t identity;                   // 8 bits: every index is its own grey
  unsigned char greyOfIndex[256];     // 1, 4 and 8 bits
  unsigned char colourOfIndex[256][3];  // 1, 4 and 8 bits: blue, green, red
};

// The index of pixel `x` of a 1-, 4- or 8-bit row.
inline int32_t indexAt(const unsigned char* source, int32_t x, int32_t bitsPerPixel) {
  if (bitsPerPixel == 1) return (source[x / 8] >> (7 - x % 8)) & 1;
  if (bitsPerPixel == 4) return (x % 2 == 0) ? (source[x / 2] >> 4) : (source[x / 2] & 15);
  return source[x];
}

// Fills the tables for an indexed bitmap: each entry's grey and colour
// with a palette (0 for an index without an entry), the grey ramp without.
void makeTables(const unsigned char* bitmap, ConversionTables* tables) {
  int32_t bitsPerPixel = recordGet32(bitmap, BitmapField::bitsPerPixel);
  int32_t paletteCount = 0;
  const unsigned char* palette = nullptr;
  tables->identity = 0;
  if (bitsPerPixel > 8) return;
  if (recordGet32(bitmap, BitmapField::paletteHandle) != 0)
    palette = KernelPaletteEntries(recordGet32(bitmap, BitmapField::paletteHandle), &paletteCount);
  if (palette == nullptr) paletteCount = 0;
  for (int32_t index = 0; index < (1 << bitsPerPixel); index++) {
    unsigned char grey = indexToGrey(index, bitsPerPixel, palette, paletteCount);
    tables->greyOfIndex[index] = grey;
    if (palette == nullptr) {
      std::memset(tables->colourOfIndex[index], grey, 3);
    } else if (index < paletteCount) {
      std::memcpy(tables->colourOfIndex[index], palette + 4 * index, 3);
    } else {
      std::memset(tables->colourOfIndex[index], 0, 3);
    }
  }
  // A grey ramp palette (or none) maps every 8-bit index onto itself.
  tables->identity = bitsPerPixel == 8;
  for (int32_t index = 0; index < 256 && tables->identity; index++)
    tables->identity = tables->greyOfIndex[index] == index;
}

// Converts `width` pixels of one stored row at `bitsPerPixel` into grey
// bytes.
void convertRow(const ConversionTables* tables, int32_t bitsPerPixel, const unsigned char* source, int32_t width,
                unsigned char* grey) {
  switch (bitsPerPixel) {
    case 24:
      for (int32_t x = 0; x < width; x++)
        grey[x] = (unsigned char)hostLuma(source[3 * x], source[3 * x + 1], source[3 * x + 2]);
      break;
    case 32:  // B, G, R, X
      for (int32_t x = 0; x < width; x++)
        grey[x] = (unsigned char)hostLuma(source[4 * x], source[4 * x + 1], source[4 * x + 2]);
      break;
    case 8:
      if (tables->identity) {
        std::memcpy(grey, source, size_t(width));
      } else {
        for (int32_t x = 0; x < width; x++) grey[x] = tables->greyOfIndex[source[x]];
      }
      break;
    default:  // 1 and 4
      for (int32_t x = 0; x < width; x++) grey[x] = tables->greyOfIndex[indexAt(source, x, bitsPerPixel)];
      break;
  }
}

// Converts `width` pixels of one stored row at `bitsPerPixel` into blue,
// green, red bytes.
void convertRowToColour(const ConversionTables* tables, int32_t bitsPerPixel, const unsigned char* source,
                        int32_t width, unsigned char* colour) {
  if (bitsPerPixel == 24) {
    std::memcpy(colour, source, size_t(width) * 3);
  } else if (bitsPerPixel == 32) {
    for (int32_t x = 0; x < width; x++) std::memcpy(colour + 3 * x, source + 4 * x, 3);
  } else {
    for (int32_t x = 0; x < width; x++)
      std::memcpy(colour + 3 * x, tables->colourOfIndex[indexAt(source, x, bitsPerPixel)], 3);
  }
}

// The tables inside a descriptor hostSaveStart made.
ConversionTables* descriptorTables(void* descriptor) {
  return reinterpret_cast<ConversionTables*>(static_cast<unsigned char*>(descriptor) + DESCRIPTOR_TABLES_OFFSET);
}

}  // namespace

// BT.601 luma with integer weights, rounded to nearest.
int32_t hostLuma(int32_t blue, int32_t green, int32_t red) { return (299 * red + 587 * green + 114 * blue + 500) / 1000; }

// Checks the bitmap and makes the descriptor and the row buffer. Makes
// nothing and returns 0 for what it cannot convert.
int32_t FLT_CALL hostSaveStart(void* bitmap, void** descriptor, int32_t bitsPerPixel, int32_t* flags, void** rowData,
                               int32_t one, int32_t passFirst, int32_t passSecond, int32_t* state) {
  int32_t result = 0;
  unsigned char* record = static_cast<unsigned char*>(bitmap);
  unsigned char* madeDescriptor = nullptr;
  unsigned char* madeRow = nullptr;
  int32_t width = 0;
  if (record == nullptr || descriptor == nullptr || rowData == nullptr || state == nullptr) goto cleanup;
  if ((bitsPerPixel != 8 && bitsPerPixel != 24) || !isConvertibleBitmap(record)) goto cleanup;
  width = recordGet32(record, BitmapField::width);
  if (bitsPerPixel == 24 && width > INT32_MAX / 3) goto cleanup;
  madeDescriptor = static_cast<unsigned char*>(std::calloc(1, DESCRIPTOR_TABLES_OFFSET + sizeof(ConversionTables)));
  madeRow = static_cast<unsigned char*>(std::calloc(1, width > 0 ? size_t(width) * size_t(bitsPerPixel / 8) : 1));
  if (madeDescriptor == nullptr || madeRow == nullptr) goto cleanup;
  recordSet32(madeDescriptor, DESCRIPTOR_BITS_OFFSET, bitsPerPixel);
  recordSet32(madeDescriptor, DESCRIPTOR_SOURCE_BITS_OFFSET, recordGet32(record, BitmapField::bitsPerPixel));
  makeTables(record, descriptorTables(madeDescriptor));
  recordSet32(madeDescriptor, ConversionDescriptorField::width, width);
  recordSet32(madeDescriptor, ConversionDescriptorField::height, recordGet32(record, BitmapField::height));
  *descriptor = madeDescriptor;
  *rowData = madeRow;
  *state = 0;
  madeDescriptor = nullptr;
  madeRow = nullptr;
  result = 1;
cleanup:
  std::free(madeRow);
  std::free(madeDescriptor);
  return result;
}

// Converts storage row `rowIndex` into the row buffer (descriptor width
// pixels at the depth SaveStart was asked for), after checking that the
// row exists and holds that many pixels.
int32_t FLT_CALL hostSaveGetRow(void* bitmap, void* descriptor, void* rowData, int32_t rowIndex, int32_t one,
                                int32_t flags, int32_t passFirst, int32_t passSecond, int32_t state) {
  int32_t result = 0;
  unsigned char* record = static_cast<unsigned char*>(bitmap);
  const unsigned char* source = nullptr;
  int32_t width = 0;
  int32_t bitsPerPixel = 0;
  if (record == nullptr || descriptor == nullptr || rowData == nullptr) goto cleanup;
  // The tables were made for the depth the bitmap had when the conversion
  // started.
  bitsPerPixel = recordGet32(record, BitmapField::bitsPerPixel);
  if (bitsPerPixel != recordGet32(descriptor, DESCRIPTOR_SOURCE_BITS_OFFSET)) goto cleanup;
  width = recordGet32(descriptor, ConversionDescriptorField::width);
  if (width < 0 || width > recordGet32(record, BitmapField::width) || !rowHoldsPixels(record, width)) goto cleanup;
  source = hostStorageRow(record, rowIndex);
  if (source == nullptr) goto cleanup;
  if (recordGet32(descriptor, DESCRIPTOR_BITS_OFFSET) == 24) {
    convertRowToColour(descriptorTables(descriptor), bitsPerPixel, source, width, static_cast<unsigned char*>(rowData));
  } else {
    convertRow(descriptorTables(descriptor), bitsPerPixel, source, width, static_cast<unsigned char*>(rowData));
  }
  result = 1;
cleanup:
  return result;
}

// Frees the descriptor and row buffer and empties the words.
int32_t FLT_CALL hostSaveEnd(void* bitmap, void** descriptor, int32_t* flags, void** rowData, int32_t* state) {
  if (descriptor != nullptr) {
    std::free(*descriptor);
    *descriptor = nullptr;
  }
  if (rowData != nullptr) {
    std::free(*rowData);
    *rowData = nullptr;
  }
  if (state != nullptr) *state = 0;
  return 1;
}

// Lays out a SaveRequest: zeroed, then the fields the filter reads.
void hostBuildSaveRequest(unsigned char* saveRequest, const char* fileName, unsigned char* bitmap,
                          int32_t bitsPerPixel) {
  std::memset(saveRequest, 0, SAVE_REQUEST_SIZE);
  recordSetPointer<const char*>(saveRequest, SaveRequestField::fileName, fileName);
  recordSetPointer<unsigned char*>(saveRequest, SaveRequestField::bitmap, bitmap);
  recordSet32(saveRequest, SaveRequestField::bitsPerPixel, bitsPerPixel);
  recordSetPointer<SaveStartFunction>(saveRequest, SaveRequestField::saveStart, hostSaveStart);
  recordSetPointer<SaveEndFunction>(saveRequest, SaveRequestField::saveEnd, hostSaveEnd);
  recordSetPointer<SaveGetRowFunction>(saveRequest, SaveRequestField::saveGetRow, hostSaveGetRow);
}

// Saves the bitmap at 8 bits through the filter's fltSave.
int32_t hostSave(const HostFilter* filter, const char* fileName, unsigned char* bitmap) {
  return hostSaveAtDepth(filter, fileName, bitmap, 8);
}

// Saves the bitmap at the depth given through the filter's fltSave.
int32_t hostSaveAtDepth(const HostFilter* filter, const char* fileName, unsigned char* bitmap, int32_t bitsPerPixel) {
  int32_t result = HOST_ERR_NO_ENTRY;
  unsigned char saveRequest[SAVE_REQUEST_SIZE];
  if (filter == nullptr || filter->save == nullptr) goto cleanup;
  hostBuildSaveRequest(saveRequest, fileName, bitmap, bitsPerPixel);
  result = filter->save(saveRequest);
cleanup:
  return result;
}
