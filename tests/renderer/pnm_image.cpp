#include "tests/renderer/pnm_image.h"

#include <cctype>

namespace {

// Reads the next header number, skipping blanks and # comments. Returns
// -1 when there is none.
int64_t readHeaderNumber(const std::string& bytes, size_t* position) {
  size_t at = *position;
  while (at < bytes.size()) {
    if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
      at++;
    } else if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') at++;
    } else {
      break;
    }
  }
  int64_t value = -1;
  while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) && value < 1000000) {
    value = (value < 0 ? 0 : value * 10) + (bytes[at] - '0');
    at++;
  }
  *position = at;
  return value;
}

}  // namespace

bool parsePnm(const std::string& bytes, PnmImage* image) {
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
  size_t position = 2;
  int64_t width = readHeaderNumber(bytes, &position);
  int64_t height = readHeaderNumber(bytes, &position);
  int64_t maxValue = readHeaderNumber(bytes, &position);
  if (width <= 0 || height <= 0 || maxValue != 255 || position >= bytes.size()) return false;
  position++;  // the single blank after maxval
  image->width = int32_t(width);
  image->height = int32_t(height);
  image->channels = bytes[1] == '5' ? 1 : 3;
  size_t pixelBytes = size_t(width) * size_t(height) * size_t(image->channels);
  if (bytes.size() - position < pixelBytes) return false;
  image->pixels = bytes.substr(position, pixelBytes);
  return true;
}
