// Drawing an image: where it lands on the page, the form the host gets it
// in, and the rows. The samples of each data row are unpacked and mapped
// through a table per component to codes (palette indices, grey levels or
// colour components, one byte each), mirrored as the page shows them, and
// packed into the output depth. Rows that reach the page top to bottom go
// to the host as they are read; an image drawn bottom-up or turned by 90
// degrees is held whole first, within PS_HELD_IMAGE_CEILING.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "interface/codes.h"
#include "interface/outcome_record.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"
#include "psimage/image_data.h"
#include "psimage/image_request.h"
#include "psimage/image_target.h"

// The output form of an image.
struct PsImageLayout {
  int32_t codeBytes;      // code bytes per pixel: 1, 3 or 4
  int32_t outputBits;     // bits per pixel delivered: 1, 4, 8, 24 or 32
  int32_t paletteEntries;
  unsigned char palette[BITMAP_PALETTE_CAPACITY * 4];  // blue, green, red, 0
  unsigned char* maps[4]; // per component: sample value -> code
  int32_t identityMaps;   // 8-bit samples: every map gives the sample itself, so rows are copied
};

// ---- Placement ---------------------------------------------------------------

static bool placeImage(const PsMachine* m, const PsImageRequest* request, PsImagePlacement* placement) {
  double inverse[6], page[6];
  if (!psInvertMatrix(request->matrix, inverse)) return false;
  psMultiplyMatrices(inverse, m->graphics.matrix, page);
  double a = page[0], b = page[1], c = page[2], d = page[3];
  double largest = std::fmax(std::fmax(std::fabs(a), std::fabs(b)), std::fmax(std::fabs(c), std::fabs(d)));
  double small = largest * 1e-6;
  if (!(largest > 0) || !std::isfinite(largest)) return false;
  std::memset(placement, 0, sizeof *placement);
  if (std::fabs(b) <= small && std::fabs(c) <= small && std::fabs(a) > small && std::fabs(d) > small) {
    placement->mirrorColumns = a < 0;
    placement->rowsUpward = d > 0;  // device y grows upward: rows drawn upward start at the bottom
    placement->pageWidth = request->width;
    placement->pageHeight = request->height;
    return true;
  }
  if (std::fabs(a) <= small && std::fabs(d) <= small && std::fabs(b) > small && std::fabs(c) > small) {
    placement->turned = 1;
    placement->mirrorColumns = b > 0;  // data columns run up the page
    placement->rowsUpward = c < 0;     // data rows run right to left
    placement->pageWidth = request->height;
    placement->pageHeight = request->width;
    return true;
  }
  return false;  // another rotation or a skew
}

// ---- Output form --------------------------------------------------------------

// A decoded value as a level 0 to 255. The comparisons come before the
// conversion, and NaN (from Decode values so large that their difference
// overflows) is taken as 0.
static int32_t clampLevel(double value) {
  double level = std::floor(value * 255 + 0.5);
  return !(level > 0) ? 0 : level > 255 ? 255 : int32_t(level);
}
// A sample's value through the Decode range; Dmin at 0 exactly, whatever
// the range's size.
static double decoded(const PsImageRequest* request, int32_t component, int32_t sample, int32_t maximum) {
  double low = request->decode[2 * component], high = request->decode[2 * component + 1];
  if (sample == 0) return low;
  return low + double(sample) * (high - low) / double(maximum);
}
static void setPaletteEntry(PsImageLayout* layout, int32_t index, int32_t red, int32_t green, int32_t blue) {
  unsigned char* entry = layout->palette + 4 * index;
  entry[0] = (unsigned char)blue;
  entry[1] = (unsigned char)green;
  entry[2] = (unsigned char)red;
  entry[3] = 0;
}

// The mask's form: 1 bit with a palette of two entries, the painted
// sample black and the other white.
static void chooseMaskLayout(const PsImageRequest* request, PsImageLayout* layout) {
  layout->codeBytes = 1;
  layout->outputBits = 1;
  layout->paletteEntries = 2;
  for (int32_t sample = 0; sample <= 1; sample++) {
    int32_t level = decoded(request, 0, sample, 1) == 0 ? 0 : 255;  // painted samples are black
    layout->maps[0][sample] = (unsigned char)sample;
    setPaletteEntry(layout, sample, level, level, level);
  }
}

// Grey: 1-, 4- and 8-bit samples keep their depth, each sample value a
// palette index whose entry is its decoded level; other depths become
// 8-bit levels over the plain grey ramp.
static void chooseGrayLayout(const PsImageRequest* request, PsImageLayout* layout) {
  int32_t bits = request->bitsPerComponent;
  int32_t maximum = (1 << bits) - 1;
  bool keepsBits = bits == 1 || bits == 4 || bits == 8;
  layout->codeBytes = 1;
  layout->outputBits = keepsBits ? bits : 8;
  layout->paletteEntries = keepsBits ? maximum + 1 : 256;
  for (int32_t sample = 0; sample <= maximum; sample++) {
    int32_t level = clampLevel(decoded(request, 0, sample, maximum));
    layout->maps[0][sample] = (unsigned char)(keepsBits ? sample : level);
    if (keepsBits) setPaletteEntry(layout, sample, level, level, level);
  }
  if (!keepsBits) {
    for (int32_t index = 0; index < 256; index++) setPaletteEntry(layout, index, index, index, index);
  }
}

// Palette entry `index` from the Indexed space's colour table, converted
// from its base space (grey, RGB, or CMYK with black taken out of each
// ink); indices above hival take hival's colour.
static void setIndexedPaletteEntry(PsImageLayout* layout, const PsColorSpace& space, int32_t index) {
  int32_t entry = index > space.highValue ? space.highValue : index;
  const unsigned char* color = space.lookup + entry * (space.baseKind == PS_SPACE_RGB    ? 3
                                                       : space.baseKind == PS_SPACE_CMYK ? 4
                                                                                         : 1);
  if (space.baseKind == PS_SPACE_GRAY) {
    setPaletteEntry(layout, index, color[0], color[0], color[0]);
  } else if (space.baseKind == PS_SPACE_RGB) {
    setPaletteEntry(layout, index, color[0], color[1], color[2]);
  } else {
    int32_t black = color[3];
    auto fromInk = [black](int32_t ink) { return ((255 - ink) * (255 - black) + 127) / 255; };
    setPaletteEntry(layout, index, fromInk(color[0]), fromInk(color[1]), fromInk(color[2]));
  }
}

// Indexed: samples through Decode to palette indices (rounded, held to
// 0..hival). 1-, 4- and 8-bit samples under the identity Decode keep
// their depth, others become 8-bit indices. PS_REFUSE for a table of more
// than 256 colours.
static int32_t chooseIndexedLayout(PsMachine* m, const PsImageRequest* request, PsImageLayout* layout) {
  const PsColorSpace& space = request->space;
  int32_t bits = request->bitsPerComponent;
  int32_t maximum = (1 << bits) - 1;
  bool keepsBits = bits == 1 || bits == 4 || bits == 8;
  if (space.highValue > 255) return psRefuse(m, REASON_UNSUPPORTED, "an Indexed space of more than 256 colours");
  bool identity = request->decode[0] == 0 && request->decode[1] == double(maximum);
  layout->codeBytes = 1;
  layout->outputBits = keepsBits && identity ? bits : 8;
  layout->paletteEntries = 1 << layout->outputBits;
  for (int32_t sample = 0; sample <= maximum; sample++) {
    double index = std::floor(decoded(request, 0, sample, maximum) + 0.5);
    layout->maps[0][sample] = (unsigned char)(!(index > 0)              ? 0
                                              : index > space.highValue ? space.highValue
                                                                        : int32_t(index));
  }
  for (int32_t index = 0; index < layout->paletteEntries; index++) setIndexedPaletteEntry(layout, space, index);
  return PS_OK;
}

// RGB and CMYK: one byte a component, each sample's decoded level; 24 or
// 32 bits a pixel, no palette. The two spaces differ only in their count
// of components, so one function serves both.
static void chooseRgbCmykLayout(const PsImageRequest* request, PsImageLayout* layout) {
  int32_t maximum = (1 << request->bitsPerComponent) - 1;
  layout->codeBytes = request->components;
  layout->outputBits = 8 * request->components;
  for (int32_t component = 0; component < request->components; component++) {
    for (int32_t sample = 0; sample <= maximum; sample++)
      layout->maps[component][sample] = (unsigned char)clampLevel(decoded(request, component, sample, maximum));
  }
}

// Whether every map of 8-bit samples gives the sample itself, so that rows
// are copied rather than mapped.
static bool mapsAreIdentity(const PsImageRequest* request, const PsImageLayout* layout) {
  if (request->bitsPerComponent != 8) return false;
  for (int32_t component = 0; component < request->components; component++) {
    for (int32_t sample = 0; sample <= 255; sample++) {
      if (layout->maps[component][sample] != sample) return false;
    }
  }
  return true;
}

// Chooses depth, palette and sample maps: one map per component from the
// arena, then the form of the image's colour space. Returns PS_OK,
// PS_REFUSE for a form the host cannot get, or an allocation status.
static int32_t chooseLayout(PsMachine* m, const PsImageRequest* request, PsImageLayout* layout) {
  int32_t maximum = (1 << request->bitsPerComponent) - 1;
  int32_t status = PS_OK;
  std::memset(layout, 0, sizeof *layout);
  for (int32_t component = 0; component < request->components; component++) {
    layout->maps[component] = static_cast<unsigned char*>(psAllocate(m, maximum + 1));
    if (layout->maps[component] == nullptr) return psAllocationStatus(m);
  }
  if (request->isMask) {
    chooseMaskLayout(request, layout);
  } else if (request->space.kind == PS_SPACE_GRAY) {
    chooseGrayLayout(request, layout);
  } else if (request->space.kind == PS_SPACE_INDEXED) {
    status = chooseIndexedLayout(m, request, layout);
  } else if (request->space.kind == PS_SPACE_RGB || request->space.kind == PS_SPACE_CMYK) {
    chooseRgbCmykLayout(request, layout);
  } else {
    status = psRefuse(m, REASON_UNSUPPORTED, "an image of this depth and colour space");
  }
  if (status == PS_OK) layout->identityMaps = mapsAreIdentity(request, layout);
  return status;
}

// ---- Rows -----------------------------------------------------------------------

// Sample `index` of a packed row at `bits` per sample.
static inline int32_t sampleAt(const unsigned char* row, int64_t index, int32_t bits) {
  switch (bits) {
    case 8: return row[index];
    case 16: return (row[2 * index] << 8) | row[2 * index + 1];
    case 12: {
      int64_t bit = index * 12;
      int32_t pair = (row[bit >> 3] << 8) | row[(bit >> 3) + 1];
      return (bit & 7) == 0 ? pair >> 4 : pair & 0xFFF;
    }
    default: {
      int64_t bit = index * bits;
      return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
    }
  }
}

// Maps the samples of one data row into codes, `codeBytes` per pixel.
static void rowToCodes(const PsImageRequest* request, const PsImageLayout* layout, unsigned char* const* raw,
                       unsigned char* codes) {
  int32_t width = request->width;
  int32_t bits = request->bitsPerComponent;
  int32_t components = request->components;
  if (bits == 8 && request->sourceCount == 1 && layout->identityMaps) {
    std::memcpy(codes, raw[0], size_t(width) * size_t(components));
  } else if (bits == 8 && request->sourceCount == 1 && components == 1) {
    const unsigned char* map = layout->maps[0];
    for (int32_t x = 0; x < width; x++) codes[x] = map[raw[0][x]];
  } else if (bits == 8 && request->sourceCount == 1 && components == 3) {
    const unsigned char *first = layout->maps[0], *second = layout->maps[1], *third = layout->maps[2];
    const unsigned char* in = raw[0];
    for (int32_t x = 0; x < width; x++, in += 3, codes += 3) {
      codes[0] = first[in[0]];
      codes[1] = second[in[1]];
      codes[2] = third[in[2]];
    }
  } else if (bits == 8 && request->sourceCount == 1) {
    int32_t samples = width * components;
    for (int32_t index = 0; index < samples; index += components) {
      for (int32_t c = 0; c < components; c++) codes[index + c] = layout->maps[c][raw[0][index + c]];
    }
  } else if (request->sourceCount == 1) {
    for (int32_t x = 0; x < width; x++) {
      for (int32_t c = 0; c < components; c++)
        codes[x * components + c] = layout->maps[c][sampleAt(raw[0], int64_t(x) * components + c, bits)];
    }
  } else if (bits == 8) {
    // One source per component, 8-bit: interleaved through the maps.
    for (int32_t c = 0; c < components; c++) {
      const unsigned char* map = layout->maps[c];
      const unsigned char* in = raw[c];
      unsigned char* out = codes + c;
      for (int32_t x = 0; x < width; x++, out += components) *out = map[in[x]];
    }
  } else {
    for (int32_t c = 0; c < components; c++) {
      for (int32_t x = 0; x < width; x++) codes[x * components + c] = layout->maps[c][sampleAt(raw[c], x, bits)];
    }
  }
}

// Packs `count` pixels of codes into a row at the output depth, taking
// pixel `first + k * stride` (in pixels of the code array) for column k.
static void packRow(const PsImageLayout* layout, const unsigned char* codes, int64_t first, int64_t stride,
                    int32_t count, unsigned char* out) {
  int32_t bytes = layout->codeBytes;
  if (layout->outputBits >= 8 && stride == 1) {
    std::memcpy(out, codes + first * bytes, size_t(count) * size_t(bytes));
    return;
  }
  if (layout->outputBits >= 8) {
    for (int32_t k = 0; k < count; k++) std::memcpy(out + int64_t(k) * bytes, codes + (first + k * stride) * bytes, size_t(bytes));
    return;
  }
  int32_t bits = layout->outputBits;
  std::memset(out, 0, size_t((int64_t(count) * bits + 7) / 8));
  for (int32_t k = 0; k < count; k++) {
    int64_t bit = int64_t(k) * bits;
    out[bit >> 3] |= (unsigned char)(codes[first + k * stride] << (8 - bits - (bit & 7)));
  }
}

// ---- The host -------------------------------------------------------------------

// Sets the bitmap up through the loader kit with the layout's palette
// (none for RGB and CMYK: the host's count then stays), and from now on
// flags rows against the page's height.
static void setUpBitmap(PsImageTarget* target, const PsImageLayout* layout) {
  setUpLoadBitmap(target->rows.bitmap, target->width, target->height, target->bitsPerPixel, layout->palette,
                  layout->paletteEntries, target->orderSetting);
  target->rows.height = target->height;
}

// Hands page row `index` to the host: PS_OK, or the load fails with the
// RowCallback's answer.
static int32_t deliverRow(PsMachine* m, PsImageTarget* target, unsigned char* row, int32_t index) {
  int32_t answer = deliverLoadRow(&target->rows, row, index);
  if (answer != 1) return psFail(m, answer);
  target->delivered++;
  return PS_OK;
}

// ---- Drawing --------------------------------------------------------------------

// The buffers of one image and the sizes of its rows.
struct DrawBuffers {
  int64_t rawBytes;                           // one data row of one source
  int64_t codeRowBytes;                       // the codes of one data row
  unsigned char* raw[PS_IMAGE_SOURCE_LIMIT];  // arena
  unsigned char* codes;                       // kernel: one data row
  unsigned char* held;                        // kernel: the rows read so far of an image held whole
  int32_t heldRows;                           // rows `held` has room for
  int64_t heldBytes;                          // its size, charged to the account's held-image line
  unsigned char* row;                         // kernel: one output row
};

// Rows of an image held whole get room as they arrive, doubling, so the
// memory taken follows the data the file holds, not the height it claims.
constexpr int32_t PS_HELD_FIRST_ROWS = 64;

static int32_t growHeld(PsBudget* account, DrawBuffers* buffers, int64_t rowBytes, int32_t height) {
  int64_t rows = buffers->heldRows == 0 ? PS_HELD_FIRST_ROWS : 2 * int64_t(buffers->heldRows);
  if (rows > height) rows = height;
  if (!psBudgetChargeHeldImage(account, rows * rowBytes - buffers->heldBytes)) return PS_FAIL;
  unsigned char* grown = static_cast<unsigned char*>(KernelAllocate(int32_t(rows * rowBytes)));
  if (grown == nullptr) {
    psBudgetCreditHeldImage(account, rows * rowBytes - buffers->heldBytes);
    return PS_FAIL;
  }
  if (buffers->held != nullptr) {
    std::memcpy(grown, buffers->held, size_t(buffers->heldRows * rowBytes));
    KernelFree(buffers->held);
  }
  buffers->held = grown;
  buffers->heldRows = int32_t(rows);
  buffers->heldBytes = rows * rowBytes;
  return PS_OK;
}

// The sizes a load takes room for before its first row: the data and
// code rows, the host's row buffer (the loader kit's, as wide as the
// bitmap when loading) and an image held whole, and the pixels the file
// may deliver. A probe checks them too, so that it never claims a size no
// load can deliver. Returns PS_OK, PS_REFUSE (a probe, a budget spent) or
// the load's failure.
static int32_t checkSizes(PsMachine* m, const PsImageRequest* request, const PsImagePlacement* placement,
                          int64_t rawBytes, int64_t codeRowBytes) {
  PsImageTarget* target = m->target;
  bool loading = target->mode == PS_IMAGE_LOAD;
  bool holding = placement->turned || placement->rowsUpward;
  int64_t rowBufferSize = loadRowBufferSize(loading ? target->rows.bitmap : nullptr, target->width);
  bool fits = rawBytes <= LOAD_ROW_BUFFER_LIMIT && codeRowBytes <= LOAD_ROW_BUFFER_LIMIT &&
              rowBufferSize <= LOAD_ROW_BUFFER_LIMIT &&
              !(holding && codeRowBytes * request->height > PS_HELD_IMAGE_CEILING);
  if (!fits) return loading ? psFail(m, ERR_NO_MEMORY) : psRefuse(m, REASON_LIMIT, "an image's size");
  if (!psBudgetChargeImagePixels(&m->budget, int64_t(request->width) * request->height))
    return psRefuse(m, REASON_BUDGET, "image pixels");
  return PS_OK;
}

// Makes the row buffers: one data row a source in the arena, and for a
// load the codes of one row and the loader kit's row buffer from the
// kernel. Like the row buffer, the codes of one row are sized by the
// width the file gives, within LOAD_ROW_BUFFER_LIMIT; the kernel may
// refuse them.
static int32_t allocateRowBuffers(PsMachine* m, const PsImageRequest* request, DrawBuffers* buffers) {
  PsImageTarget* target = m->target;
  int64_t rowBufferSize = 0;
  for (int32_t index = 0; index < request->sourceCount; index++) {
    buffers->raw[index] = static_cast<unsigned char*>(psAllocate(m, int32_t(buffers->rawBytes) + 2));
    if (buffers->raw[index] == nullptr) return psAllocationStatus(m);
  }
  if (target->mode != PS_IMAGE_LOAD) return PS_OK;
  buffers->codes =
      static_cast<unsigned char*>(KernelAllocate(int32_t(buffers->codeRowBytes > 0 ? buffers->codeRowBytes : 1)));
  if (buffers->codes == nullptr) return psFail(m, ERR_NO_MEMORY);
  if (allocateLoadRowBuffer(target->rows.bitmap, target->width, 0, &buffers->row, &rowBufferSize) != RES_SUCCESS)
    return psFail(m, ERR_NO_MEMORY);
  return PS_OK;
}

// Takes data row `y` of a load: its codes go into the image held whole,
// or are packed, mirrored as the page shows them, and delivered at once.
static int32_t takeDataRow(PsMachine* m, const PsImageRequest* request, const PsImagePlacement* placement,
                           const PsImageLayout* layout, DrawBuffers* buffers, int32_t y) {
  PsImageTarget* target = m->target;
  bool holding = placement->turned || placement->rowsUpward;
  if (holding && y >= buffers->heldRows) {
    if (growHeld(&m->budget, buffers, buffers->codeRowBytes, request->height) != PS_OK) return psFail(m, ERR_NO_MEMORY);
  }
  unsigned char* codes = holding ? buffers->held + buffers->codeRowBytes * y : buffers->codes;
  rowToCodes(request, layout, buffers->raw, codes);
  if (holding) return PS_OK;
  int64_t first = placement->mirrorColumns ? request->width - 1 : 0;
  packRow(layout, codes, first, placement->mirrorColumns ? -1 : 1, request->width, buffers->row);
  return deliverRow(m, target, buffers->row, target->delivered);
}

// Reads the data rows, one step each, and takes each for a load (a probe
// only reads them). `rowsRead` counts the rows the data held.
static int32_t readDataRows(PsMachine* m, const PsImageRequest* request, const PsImagePlacement* placement,
                            const PsImageLayout* layout, DrawBuffers* buffers, int32_t* rowsRead) {
  bool loading = m->target->mode == PS_IMAGE_LOAD;
  PsImageSource sources[PS_IMAGE_SOURCE_LIMIT];
  bool complete = true;
  int32_t status = PS_OK;
  std::memset(sources, 0, sizeof sources);
  for (int32_t index = 0; index < request->sourceCount; index++) sources[index].object = request->sources[index];
  for (int32_t y = 0; y < request->height && complete && status == PS_OK; y++) {
    status = psStep(m);
    if (status == PS_OK)
      status = psReadImageRows(m, sources, request->sourceCount, buffers->raw, int32_t(buffers->rawBytes), &complete);
    if (status != PS_OK || !complete) break;
    (*rowsRead)++;
    if (loading) status = takeDataRow(m, request, placement, layout, buffers, y);
  }
  return status;
}

// Packs page row `y` of an image held whole: drawn bottom-up, page row y
// is data row height - 1 - y; turned, page row y is data column u and
// page column x data row v.
static void packHeldRow(const PsImageRequest* request, const PsImagePlacement* placement, const PsImageLayout* layout,
                        const DrawBuffers* buffers, int32_t pageWidth, int32_t pageHeight, int32_t y) {
  if (!placement->turned) {
    int32_t dataRow = pageHeight - 1 - y;
    int64_t first = int64_t(dataRow) * request->width + (placement->mirrorColumns ? request->width - 1 : 0);
    packRow(layout, buffers->held, first, placement->mirrorColumns ? -1 : 1, pageWidth, buffers->row);
  } else {
    int32_t column = placement->mirrorColumns ? request->width - 1 - y : y;
    int64_t first = placement->rowsUpward ? int64_t(request->height - 1) * request->width + column : column;
    int64_t stride = placement->rowsUpward ? -int64_t(request->width) : int64_t(request->width);
    packRow(layout, buffers->held, first, stride, pageWidth, buffers->row);
  }
}

// Delivers an image held whole, page row by page row.
static int32_t deliverHeldRows(PsMachine* m, const PsImageRequest* request, const PsImagePlacement* placement,
                               const PsImageLayout* layout, const DrawBuffers* buffers) {
  PsImageTarget* target = m->target;
  int32_t status = PS_OK;
  for (int32_t y = 0; y < target->height && status == PS_OK; y++) {
    packHeldRow(request, placement, layout, buffers, target->width, target->height, y);
    status = deliverRow(m, target, buffers->row, y);
  }
  return status;
}

// Draws the image's rows: the sizes checked, the buffers made, the data
// rows read (delivered as they come when they reach the page top to
// bottom), then an image held whole delivered.
static int32_t drawRows(PsMachine* m, PsImageRequest* request, const PsImagePlacement* placement,
                        const PsImageLayout* layout, DrawBuffers* buffers) {
  bool loading = m->target->mode == PS_IMAGE_LOAD;
  bool holding = placement->turned || placement->rowsUpward;
  int32_t samplesPerSource = request->sourceCount == 1 ? request->components : 1;
  int32_t rowsRead = 0;
  buffers->rawBytes = (int64_t(request->width) * samplesPerSource * request->bitsPerComponent + 7) / 8;
  buffers->codeRowBytes = int64_t(request->width) * layout->codeBytes;

  int32_t status = checkSizes(m, request, placement, buffers->rawBytes, buffers->codeRowBytes);
  if (status == PS_OK) status = allocateRowBuffers(m, request, buffers);
  if (status != PS_OK) return status;
  status = readDataRows(m, request, placement, layout, buffers, &rowsRead);
  // Data that ends early or fails (inside `stopped` too) leaves an image
  // no load can deliver: the probe and the load both end here.
  if (status == PS_STOP) return psFail(m, ERR_FORMAT);
  if (status != PS_OK) return status;
  if (rowsRead < request->height) return psFail(m, ERR_FILE_READ);
  if (!loading || !holding) return PS_OK;
  return deliverHeldRows(m, request, placement, layout, buffers);
}

// ---- Bands of one raster ----------------------------------------------------------

// The transform from data samples to the device: the image matrix's
// inverse, then the CTM. False for a matrix that has no inverse.
static bool dataToDevice(const PsMachine* m, const PsImageRequest* request, double* page) {
  double inverse[6];
  if (!psInvertMatrix(request->matrix, inverse)) return false;
  psMultiplyMatrices(inverse, m->graphics.matrix, page);
  return true;
}

// Keeps what the first image is, so that later images can be told to be
// bands of it. Only images whose rows reach the page top to bottom take
// bands: their rows go to the host as they are read.
static void startBands(const PsMachine* m, const PsImageRequest* request, const PsImagePlacement* placement,
                       PsRasterBands* bands) {
  const PsColorSpace& space = request->space;
  std::memset(bands, 0, sizeof *bands);
  bands->open = !placement->turned && !placement->rowsUpward && dataToDevice(m, request, bands->page);
  if (space.kind == PS_SPACE_INDEXED) {
    if (space.lookupLength < 0 || space.lookupLength > int32_t(sizeof bands->lookup)) bands->open = 0;
    else std::memcpy(bands->lookup, space.lookup, size_t(space.lookupLength));
  }
  bands->width = request->width;
  bands->bitsPerComponent = request->bitsPerComponent;
  bands->components = request->components;
  bands->isMask = request->isMask;
  std::memcpy(bands->decode, request->decode, sizeof bands->decode);
  bands->spaceKind = space.kind;
  bands->baseKind = space.baseKind;
  bands->highValue = space.highValue;
  bands->lookupLength = space.kind == PS_SPACE_INDEXED ? space.lookupLength : 0;
}

// Whether the image is the next band of the raster drawn so far: the same
// samples, colours and Decode, the same scale and direction on the page
// (to a millionth), and its first row where the row after the last one
// drawn lies (to a thousandth of a row).
static bool continuesBands(const PsMachine* m, const PsImageRequest* request, const PsImagePlacement* placement,
                           const PsRasterBands* bands) {
  const PsColorSpace& space = request->space;
  if (!bands->open || placement->turned || placement->rowsUpward) return false;
  if (request->width != bands->width || request->bitsPerComponent != bands->bitsPerComponent ||
      request->components != bands->components || request->isMask != bands->isMask || space.kind != bands->spaceKind)
    return false;
  for (int32_t index = 0; index < 2 * request->components; index++) {
    if (request->decode[index] != bands->decode[index]) return false;
  }
  if (space.kind == PS_SPACE_INDEXED && (space.baseKind != bands->baseKind || space.highValue != bands->highValue ||
                                         space.lookupLength != bands->lookupLength ||
                                         std::memcmp(space.lookup, bands->lookup, size_t(bands->lookupLength)) != 0))
    return false;
  double page[6];
  if (!dataToDevice(m, request, page)) return false;
  const double* first = bands->page;
  double largest = std::fmax(std::fmax(std::fabs(first[0]), std::fabs(first[1])),
                             std::fmax(std::fabs(first[2]), std::fabs(first[3])));
  for (int32_t index = 0; index < 4; index++) {
    if (!(std::fabs(page[index] - first[index]) <= largest * 1e-6)) return false;
  }
  double rowLength = std::hypot(first[2], first[3]);
  double x = first[4] + double(bands->rows) * first[2];
  double y = first[5] + double(bands->rows) * first[3];
  return std::fabs(page[4] - x) <= rowLength * 1e-3 && std::fabs(page[5] - y) <= rowLength * 1e-3;
}

// The page size a load sets the bitmap up with at the first image. A
// raster drawn in bands is only whole after its last band, so its height
// is the one the host's probe found, when that probe found the same width
// and more rows; the bands must then fill exactly that height.
static int32_t loadHeight(const PsImageTarget* target, const PsImagePlacement* placement, const PsRasterBands* bands) {
  if (bands->open && target->expectedWidth == placement->pageWidth && target->expectedHeight > placement->pageHeight)
    return target->expectedHeight;
  return placement->pageHeight;
}

int32_t psDrawImage(PsMachine* m, PsImageRequest* request) {
  PsImagePlacement placement;
  PsImageLayout layout;
  DrawBuffers buffers;
  PsImageTarget* target = m->target;
  bool loading = target->mode == PS_IMAGE_LOAD;
  int32_t status = PS_OK;

  if (!placeImage(m, request, &placement))
    return psRefuse(m, REASON_UNSUPPORTED, "an image turned or skewed on the page");
  bool band = m->imagesDrawn > 0;
  if (band && !continuesBands(m, request, &placement, &target->bands))
    return psRefuse(m, REASON_SEVERAL_IMAGES, nullptr);  // not one raster
  m->imagesDrawn++;
  status = chooseLayout(m, request, &layout);
  if (status != PS_OK) return status;

  if (!band) {
    startBands(m, request, &placement, &target->bands);
    target->found = 1;
    target->width = placement.pageWidth;
    target->height = loading ? loadHeight(target, &placement, &target->bands) : placement.pageHeight;
    target->bands.banded = target->height != placement.pageHeight;
    target->bitsPerPixel = layout.outputBits;
    if (loading) setUpBitmap(target, &layout);
  } else if (!loading) {
    if (int64_t(target->height) + placement.pageHeight > INT32_MAX) return psRefuse(m, REASON_LIMIT, "an image's size");
    target->height += placement.pageHeight;
  } else if (int64_t(target->delivered) + placement.pageHeight > target->height) {
    return psFail(m, ERR_FORMAT);  // more rows than the host's probe found
  }
  target->bands.rows += request->height;
  std::strcpy(m->encoding, request->sources[0].type == PS_STRING ? "string" : "procedure");
  m->encodingNoted = 0;

  std::memset(&buffers, 0, sizeof buffers);
  status = drawRows(m, request, &placement, &layout, &buffers);
  if (buffers.held != nullptr) KernelFree(buffers.held);
  psBudgetCreditHeldImage(&m->budget, buffers.heldBytes);
  if (buffers.codes != nullptr) KernelFree(buffers.codes);
  if (buffers.row != nullptr) KernelFree(buffers.row);

  std::strcpy(target->compression, "PostScript program, ");
  std::strncat(target->compression, m->encoding, PS_COMPRESSION_CAPACITY - std::strlen(target->compression) - 1);
  if (status == PS_OK && loading && target->delivered == target->height) {
    target->complete = 1;
    // The rows are delivered: nothing after the image matters to a load,
    // except one more band of a raster drawn in bands, which would make it
    // taller than the host's probe found: the program goes on to see it.
    if (!target->bands.banded) status = PS_DONE;
  }
  // After data read through a filter that took more than its data from the
  // program and cannot give it back, the rest of the program cannot be
  // read: the page ends here.
  if (status == PS_OK) status = psFinishData(m);
  if (status == PS_OK && psProgramCut(m)) status = PS_DONE;
  return status;
}
