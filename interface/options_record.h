// OptionsRecord: the argument of the module's optional fourth entry,
// fltOptions. The host records carry no resolution and no choice of the
// written form, so a host that wants either fills this record and hands it
// over before the calls it concerns, on the same thread. A host that never
// calls fltOptions gets the defaults below: pages rendered at 72 dpi, and
// the writer's 8-bit grey hexadecimal raster at 1.25 points a pixel.
//
// The record's first word is its own size in bytes, so the record can grow:
// a size that ends at a field boundary from OPTIONS_RECORD_MIN_SIZE up to
// OPTIONS_RECORD_SIZE is accepted, the fields it leaves out taking their
// defaults; a larger size (a record from a later version) is read as far
// as this module knows it. Every field's value 0 means its default, so a
// zeroed record of any known size asks for the defaults.
#pragma once

#include <cstddef>
#include <cstdint>

namespace OptionsField {
constexpr size_t recordSize = 0;         // bytes in the record, this word included
constexpr size_t renderDpi = 4;          // resolution of rendered pages, dots per inch
constexpr size_t pagePixelCap = 8;       // most pixels (width x height) of a rendered page
constexpr size_t writeDpi = 12;          // resolution of the raster fltSave writes, dots per inch
constexpr size_t writeForm = 16;         // OPTIONS_FORM_*: the samples fltSave writes
constexpr size_t writeCompression = 20;  // OPTIONS_COMPRESSION_*: how fltSave encodes them
}  // namespace OptionsField
constexpr size_t OPTIONS_RECORD_MIN_SIZE = 8;  // the size word and the resolution
constexpr size_t OPTIONS_RECORD_SIZE = 24;     // every field this module knows

// renderDpi: 0 (72) or OPTIONS_DPI_MIN to OPTIONS_DPI_MAX.
constexpr int32_t OPTIONS_DEFAULT_RENDER_DPI = 72;
constexpr int32_t OPTIONS_DPI_MIN = 1;
constexpr int32_t OPTIONS_DPI_MAX = 9600;

// pagePixelCap: 0 (OPTIONS_DEFAULT_PAGE_PIXELS) or 1 to OPTIONS_PAGE_PIXELS_MAX.
// A page larger than the cap at the chosen resolution is refused, not
// shrunk.
constexpr int32_t OPTIONS_DEFAULT_PAGE_PIXELS = 1 << 26;  // 64 Mi pixels: 8192 x 8192
constexpr int32_t OPTIONS_PAGE_PIXELS_MAX = 1 << 28;      // 256 Mi pixels

// writeDpi: 0 (1.25 points a pixel, 57.6 dpi, the bounding box truncated
// to whole points, as the writer has always written it) or OPTIONS_DPI_MIN
// to OPTIONS_DPI_MAX: the image is width * 72 / writeDpi points wide and
// height * 72 / writeDpi high, the bounding box rounded up to whole points.

// writeForm.
constexpr int32_t OPTIONS_FORM_GREY = 0;    // 8-bit grey (the host converts to 8 bits)
constexpr int32_t OPTIONS_FORM_COLOUR = 1;  // 24-bit RGB (the host converts to 24 bits)

// writeCompression.
constexpr int32_t OPTIONS_COMPRESSION_HEX = 0;        // hexadecimal text, read by readhexstring
constexpr int32_t OPTIONS_COMPRESSION_RUNLENGTH = 1;  // RunLengthDecode under ASCII85Decode (level 2)
constexpr int32_t OPTIONS_COMPRESSION_FLATE = 2;      // FlateDecode under ASCII85Decode (level 2)

namespace record_layout {
#pragma pack(push, 1)
struct OptionsRecord {
  int32_t recordSize;
  int32_t renderDpi;
  int32_t pagePixelCap;
  int32_t writeDpi;
  int32_t writeForm;
  int32_t writeCompression;
};
#pragma pack(pop)

static_assert(offsetof(OptionsRecord, recordSize) == OptionsField::recordSize);
static_assert(offsetof(OptionsRecord, renderDpi) == OptionsField::renderDpi);
static_assert(offsetof(OptionsRecord, pagePixelCap) == OptionsField::pagePixelCap);
static_assert(offsetof(OptionsRecord, writeDpi) == OptionsField::writeDpi);
static_assert(offsetof(OptionsRecord, writeForm) == OptionsField::writeForm);
static_assert(offsetof(OptionsRecord, writeCompression) == OptionsField::writeCompression);
static_assert(sizeof(OptionsRecord) == OPTIONS_RECORD_SIZE);
static_assert(OPTIONS_RECORD_MIN_SIZE == OptionsField::renderDpi + 4);
}  // namespace record_layout
