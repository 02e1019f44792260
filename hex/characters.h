// The character classes the PostScript readers and the writer share, one
// table each, so that no reader keeps a copy that drifts: the value of a
// byte as a hexadecimal digit, and PostScript's white space.
#pragma once

#include <cstdint>

// Marks a byte that is no hexadecimal digit.
constexpr unsigned char HEX_NOT_A_DIGIT = 0xFF;

// The value of every byte as a hexadecimal digit (0-9, A-F and a-f give 0
// to 15), or HEX_NOT_A_DIGIT; and whether it is white space.
struct CharacterTable {
  unsigned char hexValue[256];
  bool whiteSpace[256];
};

// Builds the tables at compile time. White space is the language's six
// characters: NUL, tab, line feed, form feed, carriage return and space.
constexpr CharacterTable makeCharacterTable() {
  CharacterTable table{};
  for (int byte = 0; byte < 256; byte++) {
    unsigned char digit = HEX_NOT_A_DIGIT;
    if (byte >= '0' && byte <= '9') digit = (unsigned char)(byte - '0');
    if (byte >= 'A' && byte <= 'F') digit = (unsigned char)(byte - 'A' + 10);
    if (byte >= 'a' && byte <= 'f') digit = (unsigned char)(byte - 'a' + 10);
    table.hexValue[byte] = digit;
    table.whiteSpace[byte] = byte == 0 || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
  }
  return table;
}

inline constexpr CharacterTable CHARACTERS = makeCharacterTable();
static_assert(CHARACTERS.hexValue[unsigned('0')] == 0 && CHARACTERS.hexValue[unsigned('9')] == 9, "decimal digits");
static_assert(CHARACTERS.hexValue[unsigned('a')] == 10 && CHARACTERS.hexValue[unsigned('F')] == 15, "either case");
static_assert(CHARACTERS.hexValue[unsigned(' ')] == HEX_NOT_A_DIGIT &&
                  CHARACTERS.hexValue[unsigned('g')] == HEX_NOT_A_DIGIT,
              "nothing else is a digit");
static_assert(CHARACTERS.whiteSpace[0] && CHARACTERS.whiteSpace[unsigned('\f')] &&
                  !CHARACTERS.whiteSpace[unsigned('%')],
              "the language's white space");

// A byte's value as a hexadecimal digit, or -1 (for a byte, or -1 at the
// end of data).
inline int32_t hexDigitValue(int32_t byte) {
  if (byte < 0 || byte > 255) return -1;
  unsigned char value = CHARACTERS.hexValue[byte];
  return value == HEX_NOT_A_DIGIT ? -1 : int32_t(value);
}

// True for PostScript white space.
inline bool isWhiteSpace(int32_t byte) { return byte >= 0 && byte <= 255 && CHARACTERS.whiteSpace[byte]; }
