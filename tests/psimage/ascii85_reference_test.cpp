// ASCII85Decode against a plain reference decoder written here, one byte at
// a time: random data with white space anywhere, 'z' groups, short final
// groups (those that overflow 32 bits wrap, as in Ghostscript), lone final
// digits (an error), an opening "<~" or a first digit '<', every truncation of a small
// stream, damaged and overflowing groups. Read from a source of its own
// and from a stream's buffer, in reads of many sizes; bytes and final
// result must agree with the reference.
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
  int32_t result;  // 0 at the end, or ERR_FORMAT
};

bool isWhiteSpace(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == '\f' || byte == 0;
}

Reference referenceDecode(const std::string& input) {
  Reference answer{std::string(), 0};
  size_t at = 0;
  uint64_t group = 0;
  int count = 0;
  bool started = false;
  auto next = [&]() -> int { return at < input.size() ? uint8_t(input[at++]) : -1; };
  for (;;) {
    int byte = next();
    if (byte == -1 || byte == '~') {
      if (byte == '~') {
        int after = next();
        if (after != '>' && after != -1) {
          answer.result = ERR_FORMAT;
          break;
        }
      }
      // A lone final digit stands for no byte and is an error, as
      // Ghostscript has it (ioerror).
      if (count == 1) answer.result = ERR_FORMAT;
      if (count > 1) {
        uint32_t padded = uint32_t(group);
        for (int pad = count; pad < 5; pad++) padded = padded * 85 + 84;
        for (int index = 0; index < count - 1; index++) answer.bytes += char(padded >> (24 - 8 * index));
      }
      break;
    }
    if (isWhiteSpace(byte)) continue;
    if (byte == '<' && count == 0 && !started) {
      if (at < input.size() && input[at] == '~') {
        at++;
        continue;
      }
    }
    if (byte == 'z' && count == 0) {
      answer.bytes += std::string(4, '\0');
      started = true;
      continue;
    }
    if (byte < '!' || byte > 'u') {
      answer.result = ERR_FORMAT;
      break;
    }
    started = true;
    group = group * 85 + uint64_t(byte - '!');
    if (group > 0xFFFFFFFFull) {
      answer.result = ERR_FORMAT;
      break;
    }
    if (++count == 5) {
      for (int index = 0; index < 4; index++) answer.bytes += char(group >> (24 - 8 * index));
      group = 0;
      count = 0;
    }
  }
  return answer;
}

// An encoder with white space thrown in: after every `lineLength` digits a
// line end, and at random places (one in `spaceOdds`) a blank.
std::string encode(const std::string& data, std::mt19937& random, int lineLength, int spaceOdds, bool opening,
                   bool closing) {
  std::string out = opening ? "<~" : "";
  int onLine = 0;
  auto put = [&](char digit) {
    out += digit;
    if (spaceOdds > 0 && random() % uint32_t(spaceOdds) == 0) out += " \t\r\n\f"[random() % 5];
    if (lineLength > 0 && ++onLine == lineLength) {
      out += '\n';
      onLine = 0;
    }
  };
  for (size_t start = 0; start < data.size(); start += 4) {
    size_t length = data.size() - start < 4 ? data.size() - start : 4;
    uint32_t group = 0;
    for (size_t index = 0; index < 4; index++)
      group = (group << 8) | (index < length ? uint8_t(data[start + index]) : 0);
    if (group == 0 && length == 4) {
      put('z');
      continue;
    }
    char digits[5];
    for (int index = 4; index >= 0; index--, group /= 85) digits[index] = char('!' + group % 85);
    for (size_t index = 0; index <= length; index++) put(digits[index]);
  }
  if (closing) out += "~>";
  return out;
}

// Decodes `input` with the filter in pieces (tests/psimage/filter_in_pieces.h)
// and compares with the reference.
void expectSameAsReference(const std::string& input, bool overStream, int32_t chunk, int32_t capacity) {
  Reference expected = referenceDecode(input);
  PiecesDecoded decoded = decodeInPieces(ascii85DecodeOpen, ascii85DecodeClose, input, overStream, chunk, capacity);
  ASSERT_EQ(decoded.openResult, RES_SUCCESS);
  EXPECT_EQ(decoded.endResult, expected.result);
  EXPECT_EQ(decoded.againResult, expected.result);
  ASSERT_EQ(decoded.bytes.size(), expected.bytes.size());
  EXPECT_TRUE(decoded.bytes == expected.bytes);
}

void expectSameEveryWay(const std::string& input) {
  for (bool overStream : {false, true}) {
    for (int32_t chunk : {1, 6, 4096}) {
      for (int32_t capacity : {1, 3, 4, 9, 4096}) {
        SCOPED_TRACE(testing::Message() << (overStream ? "stream" : "source") << ", chunk " << chunk << ", capacity "
                                        << capacity);
        expectSameAsReference(input, overStream, chunk, capacity);
      }
    }
  }
}

std::string randomData(std::mt19937& random, size_t size) {
  std::string data;
  for (size_t index = 0; index < size; index++) {
    // Runs of zeros now and then, for the 'z' groups.
    data += random() % 8 == 0 ? '\0' : char(random());
  }
  return data;
}

TEST(Ascii85AgainstReference, EncodedRandomData) {
  std::mt19937 random(20261224);
  struct Case {
    const char* what;
    int lineLength;
    int spaceOdds;
  };
  const Case cases[] = {{"one line", 0, 0}, {"lines of 75", 75, 0}, {"lines of 64", 64, 0}, {"blanks anywhere", 79, 7}};
  for (const Case& c : cases) {
    for (int round = 0; round < 4; round++) {
      SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
      std::string data = randomData(random, size_t(3000 + random() % 4));
      expectSameEveryWay(encode(data, random, c.lineLength, c.spaceOdds, round % 2 == 0, round < 3));
    }
  }
  EXPECT_KERNEL_CLEAN();
}

TEST(Ascii85AgainstReference, TruncatedAndDamagedStreams) {
  std::mt19937 random(5);
  std::string small = encode(randomData(random, 70), random, 20, 9, true, true);
  for (size_t cut = 0; cut <= small.size(); cut++) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    expectSameEveryWay(small.substr(0, cut));
  }
  std::string large = encode(randomData(random, 5000), random, 75, 0, false, true);
  const char replacements[] = {'z', '~', '<', '>', 'v', 'u', '!', ' ', '\x80', 'a'};
  for (int damage = 0; damage < 40; damage++) {
    std::string damaged = large;
    damaged[random() % damaged.size()] = replacements[random() % sizeof replacements];
    SCOPED_TRACE(testing::Message() << "damage " << damage);
    expectSameEveryWay(damaged);
  }
  EXPECT_KERNEL_CLEAN();
}

// Groups at the 32-bit limit, a first digit '<', 'z' inside a group, short
// and lone final digits, and what may follow '~'.
TEST(Ascii85AgainstReference, HandMadeStreams) {
  const char* cases[] = {
      "s8W-!s8W-!~>",         // 0xFFFFFFFF twice
      "s8W-\"~>",             // one past the limit
      "!!!!!s8W-\"",          // the same after a good group
      "uuuuu",                 // far past it
      "s8W-!s8W~>",           // a short group padded past the limit
      "<<<<<abcde~>",          // a first group that starts with '<'
      "<abcd",                 // '<' then the end
      "< ~>",                  // '<' and white space before the end
      "<~<~abcde~>",           // two openings
      "abcde<~fghij~>",        // an opening after the data has started
      "abzde~>",               // 'z' inside a group
      "z z\nzabcdez~>",        // 'z' groups between white space
      "abcde f~>",             // a lone final digit: an error
      "abcde f",               // the same at the end of the input
      "abcde fg~>",            // a short final group
      "abcde~x",               // '~' and something else
      "abcde~",                // '~' at the end
      "abcdefghij\x7f",       // a bad byte
      "   \n\n\t\t  ~>",       // only white space
      "",
  };
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    expectSameEveryWay(input);
  }
  std::string spaces = "abcde" + std::string(10000, ' ') + "fghij" + std::string(10000, '\n') + "~>";
  expectSameEveryWay(spaces);
  EXPECT_KERNEL_CLEAN();
}

}  // namespace
