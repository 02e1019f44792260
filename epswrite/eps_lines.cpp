// The lines of a written EPS file.
#include "epswrite/eps_lines.h"

#include <cstdio>
#include <cstring>

#include "hex/hex_encode.h"
#include "kernel/kernel_io.h"

namespace {

// Lines 9 to 19: the raster procedure, written as they stand.
const char* const EPS_PROCEDURE_LINES[] = {
    "/picstr width string def\r\n",
    "/dopic {\r\n",
    "gsave\r\n",
    "width height 8\r\n",
    "[width 0 0 height neg 0 height]\r\n",
    "{currentfile picstr readhexstring pop}\r\n",
    "image\r\n",
    "grestore\r\n",
    "} def\r\n",
    "pixwidth pixheight scale\r\n",
    "dopic\r\n",
};

// Formats two unsigned numbers into the line buffer and writes the line.
bool writeFormattedUnsigned(int32_t handle, char* lineBuffer, const char* format, uint32_t first, uint32_t second) {
  int length = std::snprintf(lineBuffer, EPS_LINE_BUFFER_SIZE, format, unsigned(first), unsigned(second));
  return length > 0 && length < EPS_LINE_BUFFER_SIZE && kernelWriteAll(handle, lineBuffer, length);
}

// Formats one unsigned number into the line buffer and writes the line.
bool writeFormattedValue(int32_t handle, char* lineBuffer, const char* format, uint32_t value) {
  int length = std::snprintf(lineBuffer, EPS_LINE_BUFFER_SIZE, format, unsigned(value));
  return length > 0 && length < EPS_LINE_BUFFER_SIZE && kernelWriteAll(handle, lineBuffer, length);
}

// Formats the bounding box (signed point sizes) and writes the line.
bool writeBoundingBox(int32_t handle, char* lineBuffer, int32_t pointWidth, int32_t pointHeight) {
  int length = std::snprintf(lineBuffer, EPS_LINE_BUFFER_SIZE, "%%%%BoundingBox: 0 0 %d %d\r\n", int(pointWidth),
                             int(pointHeight));
  return length > 0 && length < EPS_LINE_BUFFER_SIZE && kernelWriteAll(handle, lineBuffer, length);
}

}  // namespace

// The product is formed in unsigned arithmetic, where wrapping is defined,
// and read back as the signed value the 32-bit multiplication gives.
int32_t epsPointSize(int32_t pixels) {
  int32_t product = int32_t(uint32_t(pixels) * 1250u);
  return product / 1000;
}

bool epsWriteFirstLine(int32_t handle) { return kernelWriteText(handle, "%!PS-Adobe-3.0 EPSF-3.0\r\n"); }

// Line 4 is written as it stands, so the file holds both of its percent
// signs; lines 2 and 3 get theirs from "%%%%" in their formats.
bool epsWritePrologue(int32_t handle, char* lineBuffer, int32_t rasterWidth, int32_t rasterHeight,
                      int32_t pointWidth, int32_t pointHeight) {
  bool written = writeFormattedUnsigned(handle, lineBuffer, "%%%%TemplateBox:0 0 %u %u\r\n", uint32_t(rasterWidth),
                                        uint32_t(rasterHeight)) &&
                 writeBoundingBox(handle, lineBuffer, pointWidth, pointHeight) &&
                 kernelWriteText(handle, "%%PageOrigin:0 0\r\n") &&
                 writeFormattedValue(handle, lineBuffer, "/width %u def\r\n", uint32_t(rasterWidth)) &&
                 writeFormattedValue(handle, lineBuffer, "/height %u def\r\n", uint32_t(rasterHeight)) &&
                 writeFormattedValue(handle, lineBuffer, "/pixwidth %u def\r\n", uint32_t(pointWidth)) &&
                 writeFormattedValue(handle, lineBuffer, "/pixheight %u def\r\n", uint32_t(pointHeight));
  for (const char* line : EPS_PROCEDURE_LINES) {
    if (!written) break;
    written = kernelWriteText(handle, line);
  }
  return written;
}

// Each byte becomes two digits, high half first; a line is written as soon
// as it holds 120 digits, and the row's remainder (possibly nothing) ends
// with CR LF, so a row of a multiple of 60 bytes ends in an empty line.
// The bytes are encoded a line's worth at a time (hexEncode).
bool epsWriteHexRow(int32_t handle, char* lineBuffer, const unsigned char* row, int32_t byteCount) {
  bool written = true;
  int32_t length = 0;
  int32_t done = 0;
  while (done < byteCount && written) {
    int32_t take = (EPS_DIGITS_PER_LINE - length) / 2;
    if (take > byteCount - done) take = byteCount - done;
    hexEncode(row + done, take, lineBuffer + length);
    length += 2 * take;
    done += take;
    if (length >= EPS_DIGITS_PER_LINE) {
      lineBuffer[length++] = '\r';
      lineBuffer[length++] = '\n';
      written = kernelWriteAll(handle, lineBuffer, length);
      length = 0;
    }
  }
  if (written) {
    lineBuffer[length++] = '\r';
    lineBuffer[length++] = '\n';
    written = kernelWriteAll(handle, lineBuffer, length);
  }
  return written;
}

bool epsWriteTrailer(int32_t handle) {
  bool trailerWritten = kernelWriteText(handle, "%%Trailer\r\n");
  bool showpageWritten = kernelWriteText(handle, "showpage\r\n");
  return trailerWritten && showpageWritten;
}
