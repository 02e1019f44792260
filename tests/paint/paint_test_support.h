// Shared by the painting device's tests: reading a page file, painting it
// and reading the device back as an image.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "psimage/paint/paint_device.h"
#include "tests/support/image_compare.h"

inline std::string readPageFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The device's page as an image in its format.
inline CompareImage deviceImage(const PaintDevice& device) {
  CompareImage image;
  image.width = device.width;
  image.height = device.height;
  image.channels = device.format == PAINT_FORMAT_RGB ? 3 : 1;
  size_t rowBytes = size_t(image.width) * size_t(image.channels);
  image.pixels.resize(rowBytes * size_t(image.height));
  for (int32_t y = 0; y < image.height; y++) {
    paintDeviceReadRow(&device, y, image.pixels.data() + rowBytes * size_t(y), int32_t(rowBytes));
  }
  return image;
}
