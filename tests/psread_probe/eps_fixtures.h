// Small EPS texts for the probe and loader tests: files shaped exactly as
// the module's writer writes them, and plain raster files around a body.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace eps_fixtures {

constexpr const char* HEADER_LINE = "%!PS-Adobe-3.0 EPSF-3.0\r\n";
// The usual raster procedure between the matrix and the operator.
constexpr const char* READ_PROCEDURE = "{currentfile picstr readhexstring pop}";

// A PostScript file: the header line, then `body`.
inline std::string psFile(const std::string& body) { return std::string(HEADER_LINE) + body; }

// One row as the writer encodes it: two uppercase digits per byte, a line
// end after every 60 bytes, and a final line end after whatever is left
// (an empty line when the row is a multiple of 60 bytes).
inline std::string writerRowText(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  std::string line;
  for (unsigned char byte : bytes) {
    line += digits[byte >> 4];
    line += digits[byte & 15];
    if (line.size() >= 120) {
      text += line + "\r\n";
      line.clear();
    }
  }
  return text + line + "\r\n";
}

// The prologue the writer produces for a converted size of width x height.
inline std::string writerPrologue(uint32_t width, uint32_t height) {
  int32_t pointWidth = int32_t(uint32_t(width) * 1250u) / 1000;
  int32_t pointHeight = int32_t(uint32_t(height) * 1250u) / 1000;
  char line[200];
  std::string text = HEADER_LINE;
  std::snprintf(line, sizeof line, "%%%%TemplateBox:0 0 %u %u\r\n", width, height);
  text += line;
  std::snprintf(line, sizeof line, "%%%%BoundingBox: 0 0 %d %d\r\n", pointWidth, pointHeight);
  text += line;
  text += "%%PageOrigin:0 0\r\n";
  std::snprintf(line, sizeof line, "/width %u def\r\n/height %u def\r\n", width, height);
  text += line;
  std::snprintf(line, sizeof line, "/pixwidth %u def\r\n/pixheight %u def\r\n", uint32_t(pointWidth),
                uint32_t(pointHeight));
  text += line;
  text +=
      "/picstr width string def\r\n"
      "/dopic {\r\n"
      "gsave\r\n"
      "width height 8\r\n"
      "[width 0 0 height neg 0 height]\r\n"
      "{currentfile picstr readhexstring pop}\r\n"
      "image\r\n"
      "grestore\r\n"
      "} def\r\n"
      "pixwidth pixheight scale\r\n"
      "dopic\r\n";
  return text;
}

// A complete writer-shaped file for the given rows (each `width` bytes).
inline std::string writerShapedFile(uint32_t width, uint32_t height, const std::vector<std::string>& rows) {
  std::string text = writerPrologue(width, height);
  for (const std::string& row : rows) text += writerRowText(row);
  return text + "%%Trailer\r\nshowpage\r\n";
}

// Deterministic pseudo-random row bytes, different for every row.
inline std::vector<std::string> patternRows(uint32_t bytesPerRow, uint32_t height, uint32_t seed = 1) {
  std::vector<std::string> rows;
  uint32_t state = seed * 2654435761u + 12345u;
  for (uint32_t row = 0; row < height; row++) {
    std::string bytes(bytesPerRow, '\0');
    for (auto& byte : bytes) {
      state = state * 1103515245u + 12345u;
      byte = char(state >> 23);
    }
    rows.push_back(bytes);
  }
  return rows;
}

}  // namespace eps_fixtures
