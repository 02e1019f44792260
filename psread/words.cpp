// Words of a statement and their values as decimal numbers. A word is a
// run of characters between single spaces; nothing here keeps state.
#include "psread/words.h"

#include <cstddef>
#include <cstring>

// Copies `length` characters from `start` into `output` with a terminator,
// when they fit in `outputSize` (terminator included). Returns 1 when the
// copy was made, -1 (output untouched) when the word does not fit: a word
// cut short could match a name or number it is not.
static int copyWordIfItFits(const char* start, size_t length, char* output, int outputSize) {
  int result = -1;
  if (outputSize > 0 && length < size_t(outputSize)) {
    std::memcpy(output, start, length);
    output[length] = '\0';
    result = 1;
  }
  return result;
}

// The last word: everything after the last space at position 1 or later,
// or the whole text when there is none. Position 0 is never taken for a
// separator, so a text " ab" is returned whole, leading space included.
// An empty text leaves the output as it was and still answers 1.
static int getLastWord(const char* text, char* output, int outputSize) {
  int result = 1;
  size_t textLength = std::strlen(text);
  if (textLength > 0) {
    size_t wordStart = 0;
    for (size_t position = textLength - 1; position >= 1; position--) {
      if (text[position] == ' ') {
        wordStart = position + 1;
        break;
      }
    }
    result = copyWordIfItFits(text + wordStart, textLength - wordStart, output, outputSize);
  }
  return result;
}

// Word `n` (1-based): the word count starts at 1 and goes up after each
// space, so adjacent spaces enclose an empty word and a leading space makes
// word 1 empty. The word must begin at a position inside the text: the
// empty word after a trailing space is not found.
static int getNumberedWord(const char* text, char* output, int outputSize, int n) {
  int result = -1;
  int wordsBegun = 1;
  for (size_t position = 0; text[position] != '\0'; position++) {
    if (wordsBegun == n) {
      size_t wordLength = 0;
      while (text[position + wordLength] != '\0' && text[position + wordLength] != ' ') wordLength++;
      result = copyWordIfItFits(text + position, wordLength, output, outputSize);
      break;
    }
    if (text[position] == ' ') wordsBegun++;
  }
  return result;
}

// Copies word `n` of `text` (1-based, or -1 for the last word) into
// `output`. Returns 1, or -1 with the output unchanged when the word does
// not exist, does not fit, n is 0 or below -1, or a pointer is null.
int getWord(const char* text, char* output, int outputSize, int n) {
  int result = -1;
  if (text == nullptr || output == nullptr) {
    result = -1;
  } else if (n == -1) {
    result = getLastWord(text, output, outputSize);
  } else if (n >= 1) {
    result = getNumberedWord(text, output, outputSize, n);
  }
  return result;
}

// Reads a word as a non-negative decimal number. Brackets are skipped, so
// the image matrix's "[640" and "480]" read as numbers; any other
// non-digit gives -1. The value is accumulated modulo 2^32 and read as a
// signed 32-bit number, so an over-long number wraps (possibly to 0 or to
// a negative value). An empty word is 0; a null word is -1.
int32_t wordValue(const char* word) {
  int32_t result = 0;
  uint32_t value = 0;
  bool isNumber = word != nullptr;
  for (size_t position = 0; isNumber && word[position] != '\0'; position++) {
    unsigned char character = (unsigned char)word[position];
    if (character >= '0' && character <= '9') {
      value = value * 10u + uint32_t(character - '0');
    } else if (character != '[' && character != ']') {
      isNumber = false;
    }
  }
  if (!isNumber) {
    result = -1;
  } else if (value <= uint32_t(INT32_MAX)) {
    result = int32_t(value);
  } else {
    // Two's complement reading of the wrapped value, without relying on
    // an implementation-defined narrowing conversion.
    result = -int32_t(~value) - 1;
  }
  return result;
}
