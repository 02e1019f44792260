// The lines of a written EPS file.
#include "epswrite/eps_lines.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "interface/options_record.h"
#include "kernel/kernel_io.h"

namespace {

// Room for one formatted piece of the prologue (the longest is the level 2
// procedure, about 330 bytes).
constexpr int32_t EPS_LINE_CAPACITY = 512;

// The raster procedure of the grey hexadecimal form, written as it stands.
const char* const GREY_HEX_PROCEDURE =
    "/picstr width string def\r\n"
    "/dopic {\r\n"
    "gsave\r\n"
    "width height 8\r\n"
    "[width 0 0 height neg 0 height]\r\n"
    "{currentfile picstr readhexstring pop}\r\n"
    "image\r\n"
    "grestore\r\n"
    "} def\r\n";

// The colour hexadecimal form: one data source, three components, each
// row R, G, B.
const char* const COLOUR_HEX_PROCEDURE =
    "/picstr width 3 mul string def\r\n"
    "/dopic {\r\n"
    "gsave\r\n"
    "width height 8\r\n"
    "[width 0 0 height neg 0 height]\r\n"
    "{currentfile picstr readhexstring pop}\r\n"
    "false 3\r\n"
    "colorimage\r\n"
    "grestore\r\n"
    "} def\r\n";

// The level 2 forms: an image dictionary reading the data through
// ASCII85Decode and the decoder named in the format.
const char* const FILTERED_PROCEDURE_FORMAT =
    "/dopic {\r\n"
    "gsave\r\n"
    "/%s setcolorspace\r\n"
    "<<\r\n"
    "/ImageType 1\r\n"
    "/Width width\r\n"
    "/Height height\r\n"
    "/BitsPerComponent 8\r\n"
    "/Decode [%s]\r\n"
    "/ImageMatrix [width 0 0 height neg 0 height]\r\n"
    "/DataSource currentfile /ASCII85Decode filter /%s filter\r\n"
    ">> image\r\n"
    "grestore\r\n"
    "} def\r\n";

const char* const CALL_LINES = "pixwidth pixheight scale\r\ndopic\r\n";

// Formats one line and puts it. snprintf never writes past the capacity;
// a line that would not fit (none does) is cut there.
template <typename... Values>
void putFormatted(EpsSink* sink, const char* format, Values... values) {
  char line[EPS_LINE_CAPACITY];
  int length = std::snprintf(line, sizeof(line), format, values...);
  if (length < 0) return;
  if (length >= EPS_LINE_CAPACITY) length = EPS_LINE_CAPACITY - 1;
  epsSinkPut(sink, line, length);
}

// A length in points at a chosen resolution: `pixels` * 72 / `dpi`, as
// whole points rounded up (for the bounding box) and as a decimal with at
// most six places (for the scale), both from exact integer arithmetic.
struct PointLength {
  int64_t roundedUp;
  char text[32];
};

// A remainder below `dpi` never rounds up to a whole million millionths
// while the resolution stays below half a million.
static_assert(OPTIONS_DPI_MAX < 500000, "the millionths of a point never carry");

void pointLength(int32_t pixels, int32_t dpi, PointLength* length) {
  int64_t numerator = int64_t(pixels < 0 ? 0 : pixels) * 72;
  int64_t whole = numerator / dpi;
  int64_t remainder = numerator % dpi;
  int64_t millionths = (remainder * 1000000 + dpi / 2) / dpi;
  length->roundedUp = whole + (remainder != 0 ? 1 : 0);
  int written = std::snprintf(length->text, sizeof(length->text), "%" PRId64, whole);
  if (millionths != 0 && written > 0) {
    char* end = length->text + written;
    std::snprintf(end, sizeof(length->text) - size_t(written), ".%06" PRId64, millionths);
    for (char* last = end + std::strlen(end) - 1; *last == '0'; last--) *last = '\0';
  }
}

// The sizes lines 2 to 8 give: the box in whole points, the exact size
// (only at a chosen resolution) and the size the raster is scaled to.
struct SizeTexts {
  char boxWidth[32], boxHeight[32];
  char pixWidth[32], pixHeight[32];
  bool exact;  // a HiResBoundingBox line holds pixWidth and pixHeight
};

// The fixed-size form, as the writer has always written it: the box in
// points truncated, the point sizes printed signed in the box and
// unsigned in the definitions.
void fixedSizeTexts(const EpsLayout* layout, SizeTexts* texts) {
  int32_t pointWidth = epsPointSize(layout->bitmapWidth);
  int32_t pointHeight = epsPointSize(layout->bitmapHeight);
  std::snprintf(texts->boxWidth, sizeof(texts->boxWidth), "%d", int(pointWidth));
  std::snprintf(texts->boxHeight, sizeof(texts->boxHeight), "%d", int(pointHeight));
  std::snprintf(texts->pixWidth, sizeof(texts->pixWidth), "%u", unsigned(pointWidth));
  std::snprintf(texts->pixHeight, sizeof(texts->pixHeight), "%u", unsigned(pointHeight));
  texts->exact = false;
}

// At a chosen resolution: the box rounded up to whole points, the exact
// size beside it and as the scale.
void resolutionTexts(const EpsLayout* layout, SizeTexts* texts) {
  PointLength width, height;
  pointLength(layout->bitmapWidth, layout->writeDpi, &width);
  pointLength(layout->bitmapHeight, layout->writeDpi, &height);
  std::snprintf(texts->boxWidth, sizeof(texts->boxWidth), "%" PRId64, width.roundedUp);
  std::snprintf(texts->boxHeight, sizeof(texts->boxHeight), "%" PRId64, height.roundedUp);
  std::snprintf(texts->pixWidth, sizeof(texts->pixWidth), "%s", width.text);
  std::snprintf(texts->pixHeight, sizeof(texts->pixHeight), "%s", height.text);
  texts->exact = true;
}

// Lines 2 to 8, with the language level after the boxes for the filtered
// forms. The PageOrigin line is put as it stands, so the file holds both
// of its percent signs; the formatted comments get theirs from "%%%%".
void putHeader(EpsSink* sink, const EpsLayout* layout, const SizeTexts* texts) {
  putFormatted(sink, "%%%%TemplateBox:0 0 %u %u\r\n", unsigned(layout->rasterWidth), unsigned(layout->rasterHeight));
  putFormatted(sink, "%%%%BoundingBox: 0 0 %s %s\r\n", texts->boxWidth, texts->boxHeight);
  if (texts->exact) putFormatted(sink, "%%%%HiResBoundingBox: 0 0 %s %s\r\n", texts->pixWidth, texts->pixHeight);
  if (layout->compression != OPTIONS_COMPRESSION_HEX) epsSinkText(sink, "%%LanguageLevel: 2\r\n");
  epsSinkText(sink, "%%PageOrigin:0 0\r\n");
  putFormatted(sink, "/width %u def\r\n", unsigned(layout->rasterWidth));
  putFormatted(sink, "/height %u def\r\n", unsigned(layout->rasterHeight));
  putFormatted(sink, "/pixwidth %s def\r\n", texts->pixWidth);
  putFormatted(sink, "/pixheight %s def\r\n", texts->pixHeight);
}

}  // namespace

// The product is formed in unsigned arithmetic, where wrapping is defined,
// and read back as the signed value the 32-bit multiplication gives.
int32_t epsPointSize(int32_t pixels) {
  int32_t product = int32_t(uint32_t(pixels) * 1250u);
  return product / 1000;
}

bool epsWriteFirstLine(int32_t handle) { return kernelWriteText(handle, "%!PS-Adobe-3.0 EPSF-3.0\r\n"); }

void epsPutPrologue(EpsSink* sink, const EpsLayout* layout) {
  bool colour = layout->form == OPTIONS_FORM_COLOUR;
  SizeTexts texts;
  if (layout->writeDpi == 0) {
    fixedSizeTexts(layout, &texts);
  } else {
    resolutionTexts(layout, &texts);
  }
  putHeader(sink, layout, &texts);
  if (layout->compression == OPTIONS_COMPRESSION_HEX) {
    epsSinkText(sink, colour ? COLOUR_HEX_PROCEDURE : GREY_HEX_PROCEDURE);
  } else {
    putFormatted(sink, FILTERED_PROCEDURE_FORMAT, colour ? "DeviceRGB" : "DeviceGray", colour ? "0 1 0 1 0 1" : "0 1",
                 layout->compression == OPTIONS_COMPRESSION_FLATE ? "FlateDecode" : "RunLengthDecode");
  }
  epsSinkText(sink, CALL_LINES);
}

// Each byte becomes two digits, high half first; a row is encoded straight
// into the sink, 60 bytes a line, each line with its CR LF, and the row's
// remainder (possibly nothing) ends with CR LF, so a row of a multiple of
// 60 bytes ends in an empty line. A row whose text does not fit the sink
// at once goes a line at a time.
void epsPutHexRow(EpsSink* sink, HexEncodePath path, const unsigned char* row, int32_t byteCount) {
  constexpr int32_t bytesPerLine = EPS_DIGITS_PER_LINE / 2;
  int32_t done = 0;
  if (byteCount < 0) byteCount = 0;
  if (hexLinesLength(byteCount, bytesPerLine) <= EPS_SINK_CAPACITY) {
    char* room = epsSinkReserve(sink, int32_t(hexLinesLength(byteCount, bytesPerLine)));
    if (room != nullptr) epsSinkCommit(sink, hexEncodeLines(path, row, byteCount, bytesPerLine, room));
    return;
  }
  while (true) {
    int32_t take = byteCount - done < bytesPerLine ? byteCount - done : bytesPerLine;
    char* room = epsSinkReserve(sink, 2 * take + 2);
    if (room == nullptr) return;
    hexEncodeOn(path, row + done, take, room);
    room[2 * take] = '\r';
    room[2 * take + 1] = '\n';
    epsSinkCommit(sink, 2 * take + 2);
    done += take;
    if (take < bytesPerLine) return;
  }
}

bool epsWriteTrailer(int32_t handle) {
  bool trailerWritten = kernelWriteText(handle, "%%Trailer\r\n");
  bool showpageWritten = kernelWriteText(handle, "showpage\r\n");
  return trailerWritten && showpageWritten;
}
