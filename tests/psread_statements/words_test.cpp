// getWord and wordValue: text and word number in, word out; word in,
// value out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "psread/words.h"

namespace {

// Doubles as the text put in the output before each call and as the expected text after it, so one
// string comparison covers both rows that write a word and rows that must leave the output alone.
// That works only while no row expects this very word as a result.
constexpr const char* UNTOUCHED = "untouched";

struct WordRow {
  const char* text;
  int n;
  int outputSize;
  int expectedResult;
  const char* expectedOutput;  // UNTOUCHED: the output must be as it was
};

TEST(GetWord, TableOfCases) {
  // The pair straddles the capacity: 99 characters and the terminator fit in WORD_CAPACITY, 100
  // characters do not.
  const std::string ninetyNine(99, 'w');
  const std::string hundred(100, 'w');
  // Named strings, because the rows keep only their c_str() pointers; a temporary would be gone
  // before the loop reads it.
  const std::string lastNinetyNine = "a " + ninetyNine;
  const std::string lastHundred = "a " + hundred;
  const WordRow rows[] = {
      // Numbered words.
      {"gsave width height 8", 1, WORD_CAPACITY, 1, "gsave"},
      {"gsave width height 8", 2, WORD_CAPACITY, 1, "width"},
      {"gsave width height 8", 4, WORD_CAPACITY, 1, "8"},
      {"gsave width height 8", 5, WORD_CAPACITY, -1, UNTOUCHED},
      {"a  b", 2, WORD_CAPACITY, 1, ""},
      {"a  b", 3, WORD_CAPACITY, 1, "b"},
      {"a b ", 2, WORD_CAPACITY, 1, "b"},
      {"a b ", 3, WORD_CAPACITY, -1, UNTOUCHED},
      {" ab", 1, WORD_CAPACITY, 1, ""},
      {" ab", 2, WORD_CAPACITY, 1, "ab"},
      {"", 1, WORD_CAPACITY, -1, UNTOUCHED},
      {"a b", 0, WORD_CAPACITY, -1, UNTOUCHED},
      {"a b", -2, WORD_CAPACITY, -1, UNTOUCHED},
      // The last word.
      {"gsave width height 8", -1, WORD_CAPACITY, 1, "8"},
      {"a b ", -1, WORD_CAPACITY, 1, ""},
      {" ab", -1, WORD_CAPACITY, 1, " ab"},
      {"image", -1, WORD_CAPACITY, 1, "image"},
      {"", -1, WORD_CAPACITY, 1, UNTOUCHED},
      // Room in the output, terminator included: a word that does not fit
      // is not there at all.
      {ninetyNine.c_str(), 1, WORD_CAPACITY, 1, ninetyNine.c_str()},
      {hundred.c_str(), 1, WORD_CAPACITY, -1, UNTOUCHED},
      {lastNinetyNine.c_str(), -1, WORD_CAPACITY, 1, ninetyNine.c_str()},
      {lastHundred.c_str(), -1, WORD_CAPACITY, -1, UNTOUCHED},
      {hundred.c_str(), -1, WORD_CAPACITY, -1, UNTOUCHED},
      {"x yz", 2, 3, 1, "yz"},
      {"x yz", 2, 2, -1, UNTOUCHED},
      {"abc", -1, 3, -1, UNTOUCHED},
      {"a b", 1, 0, -1, UNTOUCHED},
  };
  for (const WordRow& row : rows) {
    SCOPED_TRACE(std::string("text \"") + row.text + "\", n " + std::to_string(row.n) + ", room " +
                 std::to_string(row.outputSize));
    // The eight spare bytes leave something to inspect even in rows that offer the full
    // WORD_CAPACITY.
    char output[WORD_CAPACITY + 8];
    std::memset(output, 'Z', sizeof output);
    std::strcpy(output, UNTOUCHED);
    // Taken after the marker is copied in, since a small room ends inside it: with room 3, bytes 3
    // onward hold "ouched", not the fill.
    char before[sizeof output];
    std::memcpy(before, output, sizeof output);
    EXPECT_EQ(getWord(row.text, output, row.outputSize, row.n), row.expectedResult);
    // Checked apart from the result, as 1 does not prove a write: empty text with n -1 answers 1
    // and leaves the output alone.
    EXPECT_STREQ(output, row.expectedOutput);
    // Nothing is written beyond the room the caller gave.
    for (int i = row.outputSize; i < int(sizeof output); i++) {
      // With room 0 this starts at byte 0, so the whole output must be unchanged.
      EXPECT_EQ(output[i], before[i]) << "byte " << i;
    }
  }
}

TEST(GetWord, NullPointersGiveMinusOne) {
  char output[WORD_CAPACITY] = "kept";
  EXPECT_EQ(getWord(nullptr, output, WORD_CAPACITY, 1), -1);
  // Null differs from empty text here, for which the table expects 1.
  EXPECT_EQ(getWord(nullptr, output, WORD_CAPACITY, -1), -1);
  EXPECT_STREQ(output, "kept");
  EXPECT_EQ(getWord("a b", nullptr, WORD_CAPACITY, 1), -1);
}

// Brackets are skipped wherever they stand, so "[6[4]0]" reads as 640, and a word without digits
// gives 0. Larger numbers are kept modulo 2^32 and read as signed, which makes -1 the answer for
// 4294967295 as well as for a word with a foreign character.
TEST(WordValue, TableOfCases) {
  const struct {
    const char* word;
    int32_t expected;
  } rows[] = {
      {"480", 480},
      {"480]", 480},
      {"[256", 256},
      {"[6[4]0]", 640},
      {"[]", 0},
      {"0", 0},
      {"", 0},
      {"-256", -1},
      {"2.5", -1},
      {"0x10", -1},
      {"width", -1},
      {"12\xB0", -1},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MIN},   // wraps into the negative range
      {"4294967295", -1},
      {"4294967296", 0},           // 2^32 wraps to 0
      {"4294967396", 100},         // and 2^32 + 100 to a wrong positive value
      {"99999999999999999999", 1661992959},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(wordValue(row.word), row.expected) << "word \"" << row.word << "\"";
  }
  // A null word gives -1, while an empty one gives 0.
  EXPECT_EQ(wordValue(nullptr), -1);
}

}  // namespace
