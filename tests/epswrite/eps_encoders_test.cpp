// The writer's ASCII85 and RunLength encoders against plain reference
// decoders written from the formats' definitions: every input comes back,
// lines stay short and never start with '%', and RunLength output stays
// within its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "epswrite/ascii85_encode.h"
#include "epswrite/eps_sink.h"
#include "epswrite/runlength_encode.h"
#include "kernel/kernel_services.h"
#include "tests/support/test_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ASCII85 text up to "~>" back to bytes; false for anything malformed.
bool decodeAscii85(const std::string& text, Bytes* out) {
  uint32_t value = 0;
  int count = 0;
  for (size_t at = 0; at < text.size(); at++) {
    char c = text[at];
    if (c == ' ' || c == '\r' || c == '\n') continue;
    if (c == '~') {
      if (at + 1 >= text.size() || text[at + 1] != '>' || count == 1) return false;
      if (count > 0) {
        for (int k = count; k < 5; k++) value = value * 85 + 84;
        for (int k = 0; k < count - 1; k++) out->push_back((unsigned char)(value >> (24 - 8 * k)));
      }
      return true;
    }
    if (c == 'z' && count == 0) {
      out->insert(out->end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') return false;
    value = value * 85 + uint32_t(c - '!');
    if (++count == 5) {
      for (int k = 0; k < 4; k++) out->push_back((unsigned char)(value >> (24 - 8 * k)));
      value = 0;
      count = 0;
    }
  }
  return false;
}

// RunLength data up to its end mark back to bytes; false when it is cut.
bool decodeRunLength(const Bytes& data, Bytes* out) {
  size_t at = 0;
  while (at < data.size()) {
    unsigned char length = data[at++];
    if (length == RUNLENGTH_END_OF_DATA) return true;
    if (length < 128) {
      if (at + length + 1 > data.size()) return false;
      out->insert(out->end(), data.begin() + long(at), data.begin() + long(at + length + 1));
      at += length + 1;
    } else {
      if (at >= data.size()) return false;
      out->insert(out->end(), size_t(257 - length), data[at++]);
    }
  }
  return false;
}

// Inputs that reach every branch: empty, single bytes, zero groups (the
// 'z' case) at every alignment, runs of 2, 3, 128 and 300 equal bytes,
// noise that puts '%' at line starts, and a long mixed stretch.
std::vector<Bytes> sampleInputs() {
  std::vector<Bytes> inputs = {{}, {0}, {0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {7, 7}, {7, 7, 7}, {1, 2, 2, 3}};
  inputs.push_back(Bytes(128, 9));
  inputs.push_back(Bytes(300, 9));
  Bytes mixed;
  uint32_t noise = 99;
  for (int k = 0; k < 20000; k++) {
    noise = noise * 1103515245u + 12345u;
    int kind = int(noise >> 28) % 4;
    int run = 1 + int(noise >> 8) % 140;
    for (int r = 0; r < run; r++)
      mixed.push_back(kind == 0 ? 0 : kind == 1 ? 200 : (unsigned char)((noise >> 16) + r * (kind == 2)));
  }
  inputs.push_back(mixed);
  for (size_t split = 1; split < 5; split++) inputs.push_back(Bytes(mixed.begin(), mixed.begin() + long(split * 1001)));
  return inputs;
}

// Encodes `input` into a file through a sink, in pieces of `piece` bytes.
std::string ascii85Text(const Bytes& input, size_t piece) {
  std::string path = testPath("a85.txt");
  int32_t handle =
      KernelOpen(path.c_str(), KERNEL_OPEN_BINARY | KERNEL_OPEN_TRUNCATE | KERNEL_OPEN_CREATE | KERNEL_OPEN_READ_WRITE,
                 KERNEL_PERMISSION_WRITE);
  EpsSink sink;
  Ascii85Encoder encoder;
  EXPECT_TRUE(epsSinkOpen(&sink, handle));
  ascii85Begin(&encoder, &sink);
  for (size_t at = 0; at < input.size(); at += piece)
    ascii85Put(&encoder, input.data() + at, int32_t(std::min(piece, input.size() - at)));
  ascii85End(&encoder);
  EXPECT_TRUE(epsSinkClose(&sink));
  KernelClose(handle);
  return readBytes(path);
}

TEST(EpsEncoders, Ascii85RoundTripsWithShortLinesNeverStartingWithPercent) {
  for (const Bytes& input : sampleInputs()) {
    for (size_t piece : {size_t(1), size_t(3), size_t(4), size_t(4096)}) {
      SCOPED_TRACE(testing::Message() << input.size() << " bytes in pieces of " << piece);
      std::string text = ascii85Text(input, piece);
      Bytes decoded;
      ASSERT_TRUE(decodeAscii85(text, &decoded));
      EXPECT_TRUE(decoded == input);
      ASSERT_GE(text.size(), 4u);
      EXPECT_EQ(text.substr(text.size() - 4), "~>\r\n");
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, size_t(ASCII85_LINE_LENGTH) + 1);
        EXPECT_NE(text[start], '%');
        start = end + 2;
      }
    }
  }
  EXPECT_EQ(ascii85Text({0, 0, 0, 0}, 4), "z~>\r\n");
  EXPECT_EQ(ascii85Text({0, 0, 0}, 4), "!!!!~>\r\n") << "a last group is never z";
  EXPECT_KERNEL_CLEAN();
}

TEST(EpsEncoders, RunLengthRoundTripsWithinItsBound) {
  for (const Bytes& input : sampleInputs()) {
    SCOPED_TRACE(testing::Message() << input.size() << " bytes");
    Bytes encoded(size_t(runLengthEncodedLimit(int32_t(input.size()))) + 1);
    int32_t made = runLengthEncode(input.data(), int32_t(input.size()), encoded.data());
    ASSERT_LE(made, runLengthEncodedLimit(int32_t(input.size())));
    encoded.resize(size_t(made));
    encoded.push_back(RUNLENGTH_END_OF_DATA);
    Bytes decoded;
    ASSERT_TRUE(decodeRunLength(encoded, &decoded));
    EXPECT_TRUE(decoded == input);
  }
  // Runs become repeats; copied pieces stop at 128 bytes.
  Bytes runs(300, 9);
  Bytes encoded(400);
  EXPECT_EQ(runLengthEncode(runs.data(), 300, encoded.data()), 6);  // 128 + 128 + 44
  Bytes plain(200);
  for (size_t k = 0; k < plain.size(); k++) plain[k] = (unsigned char)k;
  EXPECT_EQ(runLengthEncode(plain.data(), 200, encoded.data()), 202);
  EXPECT_EQ(encoded[0], 127);
  EXPECT_EQ(encoded[129], 71);
}

}  // namespace
