// The writer's hexadecimal encoding: the vector paths give the baseline's
// text, which is every byte's two uppercase digits, for every byte value,
// length and alignment, and write nothing past their digits (the last
// block of a vector path overlaps the one before it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex/hex_encode.h"

namespace {

std::string modelText(const unsigned char* bytes, int32_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int32_t i = 0; i < count; i++) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

TEST(HexEncode, BothPathsMatchTheModel) {
  std::vector<unsigned char> bytes(300);
  for (size_t k = 0; k < bytes.size(); k++) bytes[k] = (unsigned char)((k * 151 + 7) & 255);
  for (HexEncodePath path : {HEX_ENCODE_SCALAR, HEX_ENCODE_SSSE3, HEX_ENCODE_AVX2}) {
    for (int32_t offset = 0; offset < 33; offset++) {
      for (int32_t count = 0; count <= 140; count++) {
        std::string text(2 * size_t(count) + 8, '#');
        hexEncodeWith(path, bytes.data() + offset, count, &text[0]);
        EXPECT_EQ(text.substr(0, 2 * size_t(count)), modelText(bytes.data() + offset, count))
            << "path " << path << ", offset " << offset << ", count " << count;
        EXPECT_EQ(text.substr(2 * size_t(count)), "########");
        if (path <= hexEncodeBestPath()) {
          std::string direct(2 * size_t(count), '#');
          hexEncodeOn(path, bytes.data() + offset, count, &direct[0]);
          EXPECT_EQ(direct, text.substr(0, 2 * size_t(count)));
        }
      }
    }
  }
  std::vector<unsigned char> every(256);
  for (int byte = 0; byte < 256; byte++) every[size_t(byte)] = (unsigned char)byte;
  std::string text(512, '#');
  hexEncode(every.data(), 256, &text[0]);
  EXPECT_EQ(text, modelText(every.data(), 256));
  EXPECT_EQ(text.substr(2 * 0x9A, 2), "9A");
}

// Lines of digits: every full line and the last, short one (empty when
// the count is a multiple of the line) end with CR LF, on every path.
TEST(HexEncode, LinesEndWithAShortLine) {
  std::vector<unsigned char> bytes(400);
  for (size_t k = 0; k < bytes.size(); k++) bytes[k] = (unsigned char)((k * 97 + 3) & 255);
  for (HexEncodePath path : {HEX_ENCODE_SCALAR, HEX_ENCODE_SSSE3, HEX_ENCODE_AVX2}) {
    if (path > hexEncodeBestPath()) continue;
    for (int32_t perLine : {1, 7, 60}) {
      for (int32_t count : {0, 1, 59, 60, 61, 119, 120, 121, 400}) {
        std::string model;
        int32_t done = 0;
        for (; count - done >= perLine; done += perLine) model += modelText(bytes.data() + done, perLine) + "\r\n";
        model += modelText(bytes.data() + done, count - done) + "\r\n";
        ASSERT_EQ(int64_t(model.size()), hexLinesLength(count, perLine));
        std::string text(model.size() + 8, '#');
        EXPECT_EQ(hexEncodeLines(path, bytes.data(), count, perLine, &text[0]), int32_t(model.size()));
        EXPECT_EQ(text, model + "########") << "path " << path << ", " << perLine << " a line, count " << count;
      }
    }
  }
}

}  // namespace
