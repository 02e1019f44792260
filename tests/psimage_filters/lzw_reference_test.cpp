// LZWDecode against a plain reference decoder written here, one bit and one
// std::string at a time: random and hand-made code streams at every width,
// both early-change settings, clears, codes for the string being made, a
// full table, corrupt codes and every truncation of small streams. Bytes,
// final result and the input left after the end code must all agree.
#include <gtest/gtest.h>

#include <random>

#include "interface/codes.h"
#include "tests/psimage_filters/filter_test_support.h"
#include "tests/support/test_files.h"

namespace {

struct Reference {
  std::string bytes;
  int32_t result;      // 0 at the end (end code or data run out), or ERR_FORMAT
  bool endCode;        // the data ended with the end code
  size_t usedBytes;    // input bytes up to and including the end code's last bit
};

int widthOf(int nextCode, int earlyChange) {
  int reach = nextCode + earlyChange;
  return reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
}

Reference referenceDecode(const std::string& input, int earlyChange) {
  Reference answer{std::string(), 0, false, 0};
  std::vector<std::string> table;
  auto reset = [&table] {
    table.clear();
    for (int byte = 0; byte < 256; byte++) table.push_back(std::string(1, char(byte)));
    table.push_back(std::string());  // clear
    table.push_back(std::string());  // end
  };
  reset();
  size_t bit = 0;
  int previous = -1;
  for (;;) {
    int width = widthOf(int(table.size()), earlyChange);
    if (bit + size_t(width) > 8 * input.size()) break;
    int code = 0;
    for (int index = 0; index < width; index++, bit++)
      code = (code << 1) | ((uint8_t(input[bit / 8]) >> (7 - bit % 8)) & 1);
    if (code == 257) {
      answer.endCode = true;
      answer.usedBytes = (bit + 7) / 8;
      break;
    }
    if (code == 256) {
      reset();
      previous = -1;
      continue;
    }
    int next = int(table.size());
    if (code > next || (code == next && previous < 0)) {
      answer.result = ERR_FORMAT;
      break;
    }
    std::string string;
    if (code == next) {
      string = table[size_t(previous)] + table[size_t(previous)][0];
    } else {
      string = table[size_t(code)];
    }
    if (previous >= 0 && next < 4096) table.push_back(table[size_t(previous)] + string[0]);
    answer.bytes += string;
    previous = code;
  }
  return answer;
}

// Packs codes most significant bit first, each at the width the decoder
// expects at that point, and tracks the table as the decoder will.
struct CodeWriter {
  int earlyChange = 1;
  int next = 258;
  bool afterClear = true;
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  void put(int code, int width) {
    bits = (bits << width) | uint32_t(code);
    count += width;
    while (count >= 8) {
      count -= 8;
      out.push_back(char((bits >> count) & 255));
    }
  }
  void code(int value) {
    put(value, widthOf(next, earlyChange));
    if (value == 256) {
      next = 258;
      afterClear = true;
    } else if (value != 257) {
      if (!afterClear && next < 4096) next++;
      afterClear = false;
    }
  }
  std::string finish() {
    if (count > 0) out.push_back(char((bits << (8 - count)) & 255));
    count = 0;
    return out;
  }
};

// A stream of valid codes drawn at random: mostly strings the table holds,
// some for the string being made, clears at `clearChance` per mille.
std::string randomCodes(std::mt19937& random, int earlyChange, int codes, int clearChance, bool end) {
  CodeWriter writer;
  writer.earlyChange = earlyChange;
  writer.code(256);
  for (int index = 0; index < codes; index++) {
    int roll = int(random() % 1000);
    if (roll < clearChance) {
      writer.code(256);
    } else if (writer.afterClear || roll < clearChance + 20) {
      writer.code(writer.afterClear ? int(random() % 256) : writer.next < 4096 ? writer.next : 4095);
    } else {
      int pick = int(random() % uint32_t(writer.next - 2));
      writer.code(pick < 256 ? pick : pick + 2);
    }
  }
  if (end) writer.code(257);
  return writer.finish();
}

// Decodes with the filter, read `capacity` bytes at a time over a source
// of `chunk` bytes a read, followed by a trailer, and compares everything
// with the reference.
void expectSameAsReference(const std::string& input, int earlyChange, int32_t chunk, int32_t capacity) {
  const std::string trailer = "\nshowpage\n%%EOF\n";
  std::string file = input + trailer;
  Reference expected = referenceDecode(file, earlyChange);
  FilterParameters parameters = defaultParameters();
  parameters.earlyChange = earlyChange;
  ChunkedSource state;
  ByteSource below = chunkedSource(&state, &file, chunk);
  ByteSource filter{nullptr, nullptr};
  ASSERT_EQ(LZW_FILTER.open(&below, &parameters, &filter), RES_SUCCESS);
  std::vector<unsigned char> buffer(static_cast<size_t>(capacity));
  std::string bytes;
  int32_t count;
  while ((count = filter.read(filter.context, buffer.data(), capacity)) > 0)
    bytes.append(reinterpret_cast<char*>(buffer.data()), size_t(count));
  EXPECT_EQ(count, expected.result);
  EXPECT_EQ(filter.read(filter.context, buffer.data(), capacity), expected.result);
  ASSERT_EQ(bytes.size(), expected.bytes.size());
  EXPECT_TRUE(bytes == expected.bytes);
  if (expected.endCode && expected.result == 0) {
    std::vector<unsigned char> unused(FILTER_UNUSED_INPUT_LIMIT);
    int32_t held = lzwDecodeUnusedInput(&filter, unused.data(), int32_t(unused.size()));
    ASSERT_GE(held, 0);
    EXPECT_EQ(state.position - size_t(held), expected.usedBytes);
  }
  LZW_FILTER.close(&filter);
}

TEST(LzwAgainstReference, RandomCodeStreams) {
  std::mt19937 random(20261224);
  struct Case {
    const char* what;
    int codes;
    int clearChance;  // per mille
  };
  const Case cases[] = {
      {"short, many clears", 300, 30},
      {"every width, few clears", 6000, 1},
      {"full table kept for long", 12000, 0},
  };
  for (const Case& c : cases) {
    for (int earlyChange : {0, 1}) {
      for (int round = 0; round < 4; round++) {
        std::string input = randomCodes(random, earlyChange, c.codes, c.clearChance, round % 2 == 0);
        for (int32_t chunk : {1, 3, 4096}) {
          for (int32_t capacity : {1, 5, 4096}) {
            SCOPED_TRACE(testing::Message() << c.what << ", early change " << earlyChange << ", round " << round
                                            << ", chunk " << chunk << ", capacity " << capacity);
            expectSameAsReference(input, earlyChange, chunk, capacity);
          }
        }
      }
    }
  }
  EXPECT_KERNEL_CLEAN();
}

// Real encoder output with long strings, cut at every byte of a small
// stream and damaged at many places of a larger one.
TEST(LzwAgainstReference, TruncatedAndDamagedStreams) {
  std::mt19937 random(7);
  for (int earlyChange : {0, 1}) {
    std::string small = lzwCompress(testPattern(900, 3), earlyChange);
    for (size_t cut = 0; cut <= small.size(); cut++) {
      SCOPED_TRACE(testing::Message() << "early change " << earlyChange << ", cut at " << cut);
      expectSameAsReference(small.substr(0, cut), earlyChange, 4096, 4096);
      expectSameAsReference(small.substr(0, cut), earlyChange, 2, 3);
    }
    std::string large = lzwCompress(testPattern(60000, 4) + std::string(20000, 'k'), earlyChange);
    for (int damage = 0; damage < 60; damage++) {
      std::string damaged = large;
      damaged[random() % damaged.size()] = char(random());
      SCOPED_TRACE(testing::Message() << "early change " << earlyChange << ", damage " << damage);
      expectSameAsReference(damaged, earlyChange, 4096, 4096);
      expectSameAsReference(damaged, earlyChange, 7, 1000);
    }
  }
  EXPECT_KERNEL_CLEAN();
}

// Hand-made streams: codes past the table at each width, a string-being-made
// code right after a clear, garbage.
TEST(LzwAgainstReference, CorruptCodesAndGarbage) {
  std::mt19937 random(11);
  for (int earlyChange : {0, 1}) {
    for (int fill : {0, 300, 700, 1500, 3800}) {
      CodeWriter writer;
  writer.earlyChange = earlyChange;
      writer.code(256);
      writer.code('a');
      for (int index = 0; index < fill; index++) writer.code(int(random() % 256));
      std::string valid = writer.out;
      CodeWriter beyond = writer;
      beyond.code(beyond.next + 1 < 4096 ? beyond.next + 1 : 4095);
      CodeWriter cleared = writer;
      cleared.code(256);
      cleared.code(258);
      for (const std::string& input : {beyond.finish(), cleared.finish()}) {
        SCOPED_TRACE(testing::Message() << "early change " << earlyChange << ", fill " << fill);
        expectSameAsReference(input, earlyChange, 4096, 4096);
        expectSameAsReference(input, earlyChange, 1, 2);
      }
    }
    for (int round = 0; round < 30; round++) {
      std::string garbage;
      for (int index = 0, size = int(random() % 3000); index < size; index++) garbage.push_back(char(random()));
      SCOPED_TRACE(testing::Message() << "early change " << earlyChange << ", garbage " << round);
      expectSameAsReference(garbage, earlyChange, 4096, 4096);
      expectSameAsReference(garbage, earlyChange, 3, 11);
    }
  }
  EXPECT_KERNEL_CLEAN();
}

}  // namespace
