// The grey pattern and its writer-layout text.
#include "bench/grey_pattern.h"

unsigned char benchGreyPixel(int32_t x, int32_t y) {
  return static_cast<unsigned char>((x * 7 + y * 13 + ((x * y) >> 6)) & 255);
}

std::string writerHexRows(int32_t width, int32_t height) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int32_t y = 0; y < height; y++) {
    int32_t onLine = 0;
    for (int32_t x = 0; x < width; x++) {
      unsigned char byte = benchGreyPixel(x, y);
      text += digits[byte >> 4];
      text += digits[byte & 15];
      if ((onLine += 2) == 120) {
        text += "\r\n";
        onLine = 0;
      }
    }
    text += "\r\n";
  }
  return text;
}
