// The hexadecimal decoder: every vector path gives exactly the bytes of the
// scalar one, and of a plain model, on the same inputs, whatever the text
// holds between digits and wherever the input is cut into calls.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hex/hex_decode.h"

namespace {

const HexDecodePath VECTOR_PATHS[] = {HEX_PATH_SSE2, HEX_PATH_SSSE3, HEX_PATH_AVX2};

// The plain model: digits in order, two to a byte, high half first.
std::vector<unsigned char> modelDecode(const std::string& text) {
  std::vector<unsigned char> bytes;
  int pending = -1;
  for (unsigned char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) continue;
    if (pending < 0) {
      pending = digit;
    } else {
      bytes.push_back((unsigned char)(pending * 16 + digit));
      pending = -1;
    }
  }
  return bytes;
}

// What one decoding of a whole text gave, cut into calls.
struct Decoded {
  std::vector<unsigned char> bytes;
  std::vector<int32_t> rowEnds;  // input offset at which each row completed
};

// Decodes `text` into rows of `rowBytes` bytes, feeding the input in pieces
// of `piece` bytes as a read buffer would, with the carried digit passed
// from call to call. The output row has a guard tail that must stay intact.
Decoded decodeInRows(HexDecodePath path, const std::string& text, int32_t rowBytes, int32_t piece) {
  Decoded decoded;
  std::vector<unsigned char> row(size_t(rowBytes) + 32, 0xEE);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
  int32_t total = int32_t(text.size());
  int32_t position = 0;
  int32_t pieceEnd = 0;
  for (;;) {
    int32_t produced = 0;
    int32_t pending = HEX_NO_PENDING_DIGIT;
    while (produced < rowBytes) {
      if (position >= pieceEnd) {
        if (pieceEnd >= total) break;
        pieceEnd = std::min(total, pieceEnd + piece);
      }
      HexDecodeProgress progress =
          hexDecodeWith(path, data + position, pieceEnd - position, row.data() + produced, rowBytes - produced, &pending);
      EXPECT_GE(progress.consumed, 0);
      EXPECT_LE(progress.consumed, pieceEnd - position);
      position += progress.consumed;
      produced += progress.produced;
    }
    for (size_t k = size_t(rowBytes); k < row.size(); k++) EXPECT_EQ(row[k], 0xEE) << "guard byte " << k;
    if (produced < rowBytes) break;
    decoded.bytes.insert(decoded.bytes.end(), row.begin(), row.begin() + rowBytes);
    decoded.rowEnds.push_back(position);
  }
  return decoded;
}

// Random hexadecimal text: digits of both cases, and with `noise` set,
// blanks, line ends, other letters, control and high bytes anywhere.
std::string randomText(std::mt19937* random, size_t length, bool noise) {
  static const char digits[] = "0123456789ABCDEFabcdef";
  static const char others[] = " \t\r\n\r\ngGxX/%<>\x01\x7f\x80\xb0\xc6\xe1\xff";
  std::string text;
  for (size_t k = 0; k < length; k++) {
    unsigned roll = (*random)() % 100;
    if (noise && roll < 12) text += others[(*random)() % (sizeof others - 1)];
    else text += digits[(*random)() % (sizeof digits - 1)];
  }
  return text;
}

// The writer's layout: 120-digit lines with CR LF, a line end after every row.
std::string writerText(std::mt19937* random, int32_t rowBytes, int32_t rows) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int32_t r = 0; r < rows; r++) {
    int32_t onLine = 0;
    for (int32_t k = 0; k < rowBytes; k++) {
      unsigned byte = (*random)() & 255;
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

void expectSameAsScalar(const std::string& text, int32_t rowBytes, int32_t piece) {
  Decoded scalar = decodeInRows(HEX_PATH_SCALAR, text, rowBytes, piece);
  std::vector<unsigned char> model = modelDecode(text);
  model.resize(model.size() - model.size() % size_t(rowBytes));
  ASSERT_EQ(scalar.bytes, model);
  for (HexDecodePath path : VECTOR_PATHS) {
    SCOPED_TRACE(testing::Message() << "path " << int(path));
    Decoded vector = decodeInRows(path, text, rowBytes, piece);
    EXPECT_EQ(vector.bytes, scalar.bytes);
    EXPECT_EQ(vector.rowEnds, scalar.rowEnds);  // each row ends at the same input byte
  }
}

TEST(HexDecode, VectorPathsMatchScalarOnRandomText) {
  std::mt19937 random(7);
  for (bool noise : {false, true}) {
    for (int32_t rowBytes : {1, 3, 7, 8, 15, 16, 17, 31, 33, 60, 61, 100, 257}) {
      for (int32_t piece : {1, 2, 5, 16, 31, 32, 33, 64, 4096}) {
        SCOPED_TRACE(testing::Message() << "noise " << noise << ", row " << rowBytes << ", piece " << piece);
        expectSameAsScalar(randomText(&random, 3000, noise), rowBytes, piece);
      }
    }
  }
}

TEST(HexDecode, VectorPathsMatchScalarOnWriterLayout) {
  std::mt19937 random(11);
  for (int32_t rowBytes : {1, 59, 60, 61, 120, 1000}) {
    for (int32_t piece : {1, 7, 122, 512, 65536}) {
      SCOPED_TRACE(testing::Message() << "row " << rowBytes << ", piece " << piece);
      expectSameAsScalar(writerText(&random, rowBytes, 9), rowBytes, piece);
    }
  }
}

// Every way of cutting one text into two calls, with a blank or a line end
// at every position of a vector block, and a pair split by each of them.
TEST(HexDecode, EverySplitAndEveryBlankPosition) {
  std::mt19937 random(3);
  std::string base = randomText(&random, 96, false);
  for (const char* blank : {" ", "\r\n", "\n\n\n", "\xff"}) {
    for (size_t at = 0; at <= base.size(); at++) {
      std::string text = base.substr(0, at) + blank + base.substr(at);
      std::vector<unsigned char> model = modelDecode(text);
      for (HexDecodePath path : {HEX_PATH_SCALAR, HEX_PATH_SSE2, HEX_PATH_SSSE3, HEX_PATH_AVX2}) {
        for (size_t cut = 0; cut <= text.size(); cut += 1 + at % 3) {
          std::vector<unsigned char> out(model.size() + 8, 0xEE);
          int32_t pending = HEX_NO_PENDING_DIGIT;
          const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
          HexDecodeProgress first = hexDecodeWith(path, data, int32_t(cut), out.data(), int32_t(model.size()), &pending);
          HexDecodeProgress second = hexDecodeWith(path, data + first.consumed, int32_t(text.size()) - first.consumed,
                                                   out.data() + first.produced,
                                                   int32_t(model.size()) - first.produced, &pending);
          ASSERT_EQ(first.produced + second.produced, int32_t(model.size()))
              << "path " << int(path) << ", blank at " << at << ", cut at " << cut;
          out.resize(model.size());
          ASSERT_EQ(out, model) << "path " << int(path) << ", blank at " << at << ", cut at " << cut;
          EXPECT_EQ(pending, HEX_NO_PENDING_DIGIT);
        }
      }
    }
  }
}

// Bytes next to the digit ranges, in both cases, never count as digits.
TEST(HexDecode, OnlyHexadecimalDigitsCount) {
  std::string text;
  for (int byte = 0; byte < 256; byte++) text += char(byte);
  text += text;  // every byte value at two alignments
  std::vector<unsigned char> model = modelDecode(text);
  ASSERT_EQ(model.size(), 22u);
  for (HexDecodePath path : {HEX_PATH_SCALAR, HEX_PATH_SSE2, HEX_PATH_SSSE3, HEX_PATH_AVX2}) {
    std::vector<unsigned char> out(model.size());
    int32_t pending = HEX_NO_PENDING_DIGIT;
    HexDecodeProgress progress = hexDecodeWith(path, reinterpret_cast<const unsigned char*>(text.data()),
                                               int32_t(text.size()), out.data(), int32_t(out.size()), &pending);
    EXPECT_EQ(progress.produced, int32_t(model.size())) << "path " << int(path);
    EXPECT_EQ(out, model) << "path " << int(path);
  }
}

// An input ending after a high half leaves it carried; nothing is taken
// past the digit that completes the output.
TEST(HexDecode, CarriedDigitAndExactStop) {
  const unsigned char text[] = "a\r\nB c9 FF";
  unsigned char out[2] = {0, 0};
  int32_t pending = HEX_NO_PENDING_DIGIT;
  HexDecodeProgress first = hexDecode(text, 1, out, 2, &pending);
  EXPECT_EQ(first.consumed, 1);
  EXPECT_EQ(first.produced, 0);
  EXPECT_EQ(pending, 10);
  HexDecodeProgress second = hexDecode(text + 1, int32_t(sizeof text - 2), out, 2, &pending);
  EXPECT_EQ(second.produced, 2);
  EXPECT_EQ(second.consumed, 6);  // up to and including the 9
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0xC9);
  EXPECT_EQ(pending, HEX_NO_PENDING_DIGIT);
}

}  // namespace
