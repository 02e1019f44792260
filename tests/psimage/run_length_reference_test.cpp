// RunLengthDecode against a plain reference decoder written here, one byte
// at a time: random runs of every length (literal runs up to 128 bytes,
// repeats up to 128), runs across the input's blocks and the reads, every
// truncation of a small stream, data after the end-of-data byte. Read from
// a source of its own and from a stream's buffer, in reads of many sizes;
// bytes and final result must agree with the reference, and the stream
// must stand right after the end-of-data byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "psimage/ascii_filters.h"
#include "psimage/ps_stream.h"
#include "tests/psimage/filter_in_pieces.h"
#include "tests/support/test_files.h"

namespace {

struct Reference {
  std::string bytes;
  size_t consumed;  // input bytes up to and including the end-of-data byte
};

Reference referenceDecode(const std::string& input) {
  Reference answer{std::string(), 0};
  size_t at = 0;
  while (at < input.size()) {
    int length = uint8_t(input[at++]);
    if (length == 128) break;
    if (length < 128) {
      for (int index = 0; index <= length && at < input.size(); index++) answer.bytes += input[at++];
    } else if (at < input.size()) {
      answer.bytes += std::string(size_t(257 - length), input[at++]);
    }
  }
  answer.consumed = at;
  return answer;
}

// Random runs: literal and repeated, short ones mostly, now and then the
// longest of each kind.
std::string encodeRandomRuns(std::mt19937& random, int runs, bool endMark) {
  std::string out;
  for (int run = 0; run < runs; run++) {
    int pick = int(random() % 8);
    int length = pick == 0 ? 128 : pick < 4 ? 1 + int(random() % 4) : 1 + int(random() % 128);
    if (random() % 2 == 0) {
      out += char(length - 1);
      for (int index = 0; index < length; index++) out += char(random());
    } else {
      if (length < 2) length = 2;
      out += char(257 - length);
      out += char(random());
    }
  }
  if (endMark) out += '\x80';
  return out;
}

// Decodes `input` in pieces (tests/psimage/filter_in_pieces.h) and
// compares with the reference.
void expectSameAsReference(const std::string& input, bool overStream, int32_t chunk, int32_t capacity) {
  Reference expected = referenceDecode(input);
  PiecesDecoded decoded = decodeInPieces(runLengthDecodeOpen, runLengthDecodeClose, input, overStream, chunk, capacity);
  ASSERT_EQ(decoded.openResult, RES_SUCCESS);
  EXPECT_EQ(decoded.endResult, 0);
  EXPECT_EQ(decoded.againResult, 0);
  ASSERT_EQ(decoded.bytes.size(), expected.bytes.size());
  EXPECT_TRUE(decoded.bytes == expected.bytes);
  // Over a stream, the program goes on right after the end-of-data byte.
  if (overStream) {
    EXPECT_EQ(decoded.consumed, expected.consumed);
  }
}

void expectSameEveryWay(const std::string& input) {
  for (bool overStream : {false, true}) {
    for (int32_t chunk : {1, 2, 7, 130, 4096}) {
      for (int32_t capacity : {1, 3, 9, 128, 129, 4096}) {
        SCOPED_TRACE(testing::Message() << (overStream ? "stream" : "source") << ", chunk " << chunk << ", capacity "
                                        << capacity);
        expectSameAsReference(input, overStream, chunk, capacity);
      }
    }
  }
}

TEST(RunLengthAgainstReference, RandomRuns) {
  std::mt19937 random(20261229);
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::string input = encodeRandomRuns(random, 200, round < 4);
    if (round % 2 == 0) input += "after the end of data";
    expectSameEveryWay(input);
  }
  EXPECT_KERNEL_CLEAN();
}

TEST(RunLengthAgainstReference, EveryTruncation) {
  std::mt19937 random(7);
  std::string small = encodeRandomRuns(random, 12, true);
  for (size_t cut = 0; cut <= small.size(); cut++) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    expectSameEveryWay(small.substr(0, cut));
  }
  EXPECT_KERNEL_CLEAN();
}

}  // namespace
