// The writer's hexadecimal encoding: the vector path gives the baseline's
// text, which is every byte's two uppercase digits, for every byte value,
// length and alignment, and writes nothing past its digits.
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
  for (bool vector : {false, true}) {
    for (int32_t offset = 0; offset < 17; offset++) {
      for (int32_t count = 0; count <= 70; count++) {
        std::string text(2 * size_t(count) + 8, '#');
        hexEncodeWith(vector, bytes.data() + offset, count, &text[0]);
        EXPECT_EQ(text.substr(0, 2 * size_t(count)), modelText(bytes.data() + offset, count))
            << "vector " << vector << ", offset " << offset << ", count " << count;
        EXPECT_EQ(text.substr(2 * size_t(count)), "########");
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

}  // namespace
