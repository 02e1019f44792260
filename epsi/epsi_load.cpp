// Loading an EPSI preview: the bitmap and its palette, then the rows from
// the hexadecimal comment lines, one RowCallback per row.
#include <cstring>

#include "epsi/epsi_preview.h"
#include "epsi/epsi_source.h"
#include "hex/characters.h"
#include "interface/callbacks.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"

namespace {

constexpr size_t PALETTE_ENTRY_SIZE = 4;

// Outcomes of decoding one row.
constexpr int ROW_COMPLETE = 1;
constexpr int ROW_DATA_ENDED = 0;   // end of file, or a "%%" comment ends the section
constexpr int ROW_DATA_BROKEN = -1; // a line that is no preview data

// What a byte of a data line is: a hexadecimal digit's value (0-15), or
// one of these.
constexpr unsigned char BYTE_BLANK = 0x10;     // space or tab: passed over
constexpr unsigned char BYTE_LINE_END = 0x11;  // CR or LF
constexpr unsigned char BYTE_PERCENT = 0x12;
constexpr unsigned char BYTE_OTHER = 0x13;     // anything else: no preview data

struct ByteClassTable {
  unsigned char value[256];
};

constexpr ByteClassTable makeByteClassTable() {
  ByteClassTable table{};
  for (int byte = 0; byte < 256; byte++) {
    unsigned char kind = CHARACTERS.hexValue[byte] != HEX_NOT_A_DIGIT ? CHARACTERS.hexValue[byte] : BYTE_OTHER;
    if (byte == ' ' || byte == '\t') kind = BYTE_BLANK;
    if (byte == '\r' || byte == '\n') kind = BYTE_LINE_END;
    if (byte == '%') kind = BYTE_PERCENT;
    table.value[byte] = kind;
  }
  return table;
}

constexpr ByteClassTable BYTE_CLASSES = makeByteClassTable();
static_assert(BYTE_CLASSES.value[unsigned('f')] == 15 && BYTE_CLASSES.value[unsigned('G')] == BYTE_OTHER,
              "digits in either case, nothing else");

// Where the decoder stands in the section's lines.
struct EpsiLineState {
  bool atLineStart;   // the next byte begins a line
  bool afterPercent;  // the line's leading "%" was just taken
};

// Decodes the next `bytes` bytes of the bitmap from the data lines. The
// digits run on from line to line, so rows may be broken over lines or
// share them. Each line starts with "%"; a line starting with "%%" is the
// next comment ("%%EndPreview") and ends the data. Empty lines are passed
// over. Every byte of the file is looked at once, straight from the read
// buffer.
int decodeRow(EpsiSource* source, EpsiLineState* state, unsigned char* row, int32_t bytes) {
  int outcome = ROW_COMPLETE;
  int32_t digits = 0;
  int32_t wanted = 2 * bytes;
  while (digits < wanted && outcome == ROW_COMPLETE) {
    if (!fillEpsiSource(source)) {
      outcome = ROW_DATA_ENDED;
      break;
    }
    const unsigned char* start = source->buffer + source->position;
    const unsigned char* in = start;
    const unsigned char* const end = source->buffer + source->available;
    while (in < end && digits < wanted) {
      unsigned char kind = BYTE_CLASSES.value[*in++];
      if (kind < 16 && !state->atLineStart) {
        if ((digits & 1) == 0) {
          row[digits / 2] = (unsigned char)(kind << 4);
        } else {
          row[digits / 2] |= kind;
        }
        digits++;
        state->afterPercent = false;
      } else if (kind == BYTE_LINE_END) {
        state->atLineStart = true;
        state->afterPercent = false;
      } else if (state->atLineStart) {
        state->atLineStart = false;
        state->afterPercent = kind == BYTE_PERCENT;
        if (kind != BYTE_PERCENT) outcome = ROW_DATA_BROKEN;
      } else if (kind == BYTE_PERCENT && state->afterPercent) {
        outcome = ROW_DATA_ENDED;
      } else if (kind == BYTE_BLANK) {
        state->afterPercent = false;
      } else {
        outcome = ROW_DATA_BROKEN;
      }
      if (outcome != ROW_COMPLETE) break;
    }
    source->position += int32_t(in - start);
    source->offset += int32_t(in - start);
  }
  return outcome;
}

// 2-bit levels to 8-bit grey: level 0 is white, level 3 black.
void widenTwoBitRow(const unsigned char* packed, unsigned char* row, int32_t width) {
  for (int32_t x = 0; x < width; x++) {
    int level = (packed[x / 4] >> (6 - 2 * (x % 4))) & 3;
    row[x] = (unsigned char)(255 - 85 * level);
  }
}

// The palette of a delivered depth: the grey levels of the file's values,
// 0 white and the largest value black (1 bit: white, black; 4 bits:
// 255 - 17k; 8 bits: 255 - k). The 8-bit rows widened from 2 bits are
// grey levels already and get the plain grey ramp.
void fillEpsiPalette(unsigned char* palette, int32_t depth, int32_t entries) {
  for (int32_t index = 0; index < entries; index++) {
    int32_t grey = 0;
    if (depth == 1) grey = index == 0 ? 255 : 0;
    if (depth == 4) grey = 255 - 17 * index;
    if (depth == 8) grey = 255 - index;
    if (depth == 2) grey = index;
    unsigned char* entry = palette + size_t(index) * PALETTE_ENTRY_SIZE;
    entry[0] = (unsigned char)grey;
    entry[1] = (unsigned char)grey;
    entry[2] = (unsigned char)grey;
    entry[3] = 0;
  }
}

// Sets the bitmap up through the loader kit with the preview's palette:
// every delivered depth has one, of at most 256 entries, so whatever count
// the host left is replaced.
void setUpEpsiBitmap(void* bitmap, const EpsiSection* section, int32_t orderSetting) {
  unsigned char palette[BITMAP_PALETTE_CAPACITY * PALETTE_ENTRY_SIZE];
  int32_t bitsPerPixel = epsiDeliveredBits(section->depth);
  int32_t entries = int32_t(1) << bitsPerPixel;
  std::memset(palette, 0, sizeof palette);
  fillEpsiPalette(palette, section->depth, entries);
  setUpLoadBitmap(bitmap, section->width, section->height, bitsPerPixel, palette, entries, orderSetting);
}

}  // namespace

// Finds the section again (the probe that routed here may have stopped
// anywhere), sets up the bitmap, then decodes and delivers the rows. The
// row buffer is the loader kit's; 2-bit files decode into a packed row
// behind it first.
int32_t loadEpsiPreview(void* loadRequest, int32_t handle, int32_t orderSetting) {
  int32_t result = RES_SUCCESS;
  LoadRowTarget target = {};
  EpsiSection section;
  EpsiSource source = {};
  EpsiLineState lineState = {true, false};
  int64_t rowBufferSize = 0;
  int64_t packedSize = 0;
  unsigned char* rowBuffer = nullptr;
  unsigned char* packed = nullptr;

  result = findEpsiSection(handle, &section);
  if (result != RES_SUCCESS) {
    if (result != ERR_NO_MEMORY) result = ERR_FORMAT;
    goto cleanup;
  }
  target = loadRowTarget(loadRequest, section.height);
  setUpEpsiBitmap(target.bitmap, &section, orderSetting);

  packedSize = section.depth == 2 ? section.bytesPerRow : 0;
  result = allocateLoadRowBuffer(target.bitmap, section.width, packedSize, &rowBuffer, &rowBufferSize);
  if (result != RES_SUCCESS) goto cleanup;
  packed = section.depth == 2 ? rowBuffer + rowBufferSize : rowBuffer;

  result = openEpsiSource(&source, handle, section.dataOffset);
  if (result != RES_SUCCESS) goto cleanup;

  for (int32_t rowIndex = 0; rowIndex < section.height && result == RES_SUCCESS; rowIndex++) {
    int outcome = decodeRow(&source, &lineState, packed, section.bytesPerRow);
    if (outcome == ROW_DATA_ENDED) {
      result = ERR_FILE_READ;
    } else if (outcome == ROW_DATA_BROKEN) {
      result = ERR_FORMAT;
    } else {
      int32_t answer = 0;
      if (section.depth == 2) widenTwoBitRow(packed, rowBuffer, section.width);
      answer = deliverLoadRow(&target, rowBuffer, rowIndex);
      if (answer != 1) result = answer;
    }
  }

cleanup:
  closeEpsiSource(&source);
  if (rowBuffer != nullptr) KernelFree(rowBuffer);
  return result;
}
