// Binary PGM and PPM images as Ghostscript writes them.
#pragma once

#include <cstdint>
#include <string>

struct PnmImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;  // 1 for P5, 3 for P6
  std::string pixels;    // rows top-down, channels bytes per pixel
};

// Parses `bytes` as a P5 or P6 file with maxval 255 (comments allowed in
// the header). False for anything else or a short pixel section.
bool parsePnm(const std::string& bytes, PnmImage* image);

// Channel `channel` of pixel (x, y); the caller keeps inside the image.
inline unsigned char pnmSample(const PnmImage& image, int32_t x, int32_t y, int32_t channel) {
  return static_cast<unsigned char>(
      image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels) + size_t(channel)]);
}
