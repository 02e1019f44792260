#include "tests/support/image_compare.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The next header number of a PNM file, past blanks and # comments; -1
// when there is none.
int64_t headerNumber(const std::string& bytes, size_t* position) {
  size_t at = *position;
  while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
    if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') at++;
    } else {
      at++;
    }
  }
  int64_t value = -1;
  while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) && value < 100000) {
    value = (value < 0 ? 0 : value * 10) + (bytes[at] - '0');
    at++;
  }
  *position = at;
  return value;
}

}  // namespace

bool parsePnmBytes(const std::string& bytes, CompareImage* image) {
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
  size_t position = 2;
  int64_t width = headerNumber(bytes, &position);
  int64_t height = headerNumber(bytes, &position);
  int64_t maxValue = headerNumber(bytes, &position);
  if (width <= 0 || height <= 0 || maxValue != 255 || position >= bytes.size()) return false;
  position++;
  int32_t channels = bytes[1] == '5' ? 1 : 3;
  size_t size = size_t(width) * size_t(height) * size_t(channels);
  if (bytes.size() - position < size) return false;
  image->width = int32_t(width);
  image->height = int32_t(height);
  image->channels = channels;
  image->pixels.assign(bytes.begin() + long(position), bytes.begin() + long(position + size));
  return true;
}

bool readPnmFile(const std::string& path, CompareImage* image) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return parsePnmBytes(bytes.str(), image);
}

bool writePnmFile(const std::string& path, const CompareImage& image) {
  std::ofstream out(path, std::ios::binary);
  out << (image.channels == 1 ? "P5\n" : "P6\n") << image.width << ' ' << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
  return bool(out);
}

CompareImage boxBlur(const CompareImage& image, int32_t radius) {
  CompareImage blurred = image;
  int32_t w = image.width, h = image.height, c = image.channels;
  int32_t side = 2 * radius + 1;
  for (int32_t y = 0; y < h; y++) {
    for (int32_t x = 0; x < w; x++) {
      for (int32_t channel = 0; channel < c; channel++) {
        int32_t sum = 0;
        for (int32_t dy = -radius; dy <= radius; dy++) {
          int32_t sy = y + dy < 0 ? 0 : y + dy >= h ? h - 1 : y + dy;
          for (int32_t dx = -radius; dx <= radius; dx++) {
            int32_t sx = x + dx < 0 ? 0 : x + dx >= w ? w - 1 : x + dx;
            sum += image.pixels[(size_t(sy) * size_t(w) + size_t(sx)) * size_t(c) + size_t(channel)];
          }
        }
        blurred.pixels[(size_t(y) * size_t(w) + size_t(x)) * size_t(c) + size_t(channel)] =
            uint8_t((sum + side * side / 2) / (side * side));
      }
    }
  }
  return blurred;
}

CompareImage reduceByAverage(const CompareImage& image, int32_t factor) {
  CompareImage reduced;
  reduced.width = image.width / factor;
  reduced.height = image.height / factor;
  reduced.channels = image.channels;
  reduced.pixels.assign(size_t(reduced.width) * size_t(reduced.height) * size_t(image.channels), 0);
  int32_t c = image.channels, area = factor * factor;
  for (int32_t y = 0; y < reduced.height; y++) {
    for (int32_t x = 0; x < reduced.width; x++) {
      for (int32_t channel = 0; channel < c; channel++) {
        int32_t sum = 0;
        for (int32_t dy = 0; dy < factor; dy++) {
          for (int32_t dx = 0; dx < factor; dx++) {
            size_t at = (size_t(y * factor + dy) * size_t(image.width) + size_t(x * factor + dx)) * size_t(c);
            sum += image.pixels[at + size_t(channel)];
          }
        }
        reduced.pixels[(size_t(y) * size_t(reduced.width) + size_t(x)) * size_t(c) + size_t(channel)] =
            uint8_t((sum + area / 2) / area);
      }
    }
  }
  return reduced;
}

CompareResult compareImages(const CompareImage& actual, const CompareImage& expected,
                            const CompareTolerance& tolerance) {
  CompareResult result;
  result.sameShape = actual.width == expected.width && actual.height == expected.height &&
                     actual.channels == expected.channels && actual.width > 0 && actual.height > 0;
  if (!result.sameShape) return result;
  CompareImage a = boxBlur(actual, tolerance.blurRadius);
  CompareImage b = boxBlur(expected, tolerance.blurRadius);
  int32_t c = actual.channels;
  int64_t pixels = int64_t(actual.width) * actual.height;
  for (int64_t pixel = 0; pixel < pixels; pixel++) {
    bool differs = false;
    for (int32_t channel = 0; channel < c; channel++) {
      int32_t delta = int32_t(a.pixels[size_t(pixel * c + channel)]) - int32_t(b.pixels[size_t(pixel * c + channel)]);
      if (std::abs(delta) > tolerance.threshold) differs = true;
    }
    if (differs) result.differing++;
  }
  result.fraction = double(result.differing) / double(pixels);
  result.matches = result.fraction < tolerance.maxFraction;
  return result;
}
