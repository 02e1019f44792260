// The checks on raster statements and the statements before them: the
// image matrix's signs, the data source's form, and operators that may
// turn the page.
#include "psread/raster_statement_check.h"

#include <cstddef>
#include <cstring>

#include "psread/words.h"

namespace {

// Words a matrix may take, "neg" and lone brackets included.
constexpr int32_t MATRIX_WORD_LIMIT = 16;
// Room of a matrix word: a word of the probe's size and two brackets.
constexpr int MATRIX_WORD_CAPACITY = WORD_CAPACITY + 2;
// Names followed from a matrix element to its number beyond one per
// entry, as for an operand: more prove a cycle.
constexpr int32_t ELEMENT_EVALUATIONS_BEYOND_ENTRIES = 2;
// Names followed from a scale factor, which every statement may hold: a
// longer chain counts as a factor that may be negative.
constexpr int32_t SCALE_FACTOR_EVALUATIONS = 8;
// Words of the readhexstring procedure, `currentfile NAME readhexstring pop`.
constexpr int32_t SOURCE_WORDS = 4;

// The sign of a decimal number (an optional sign, digits, an optional
// fraction): -1, 0 or 1 in `*sign`. False for a word that is no number.
bool numberSign(const char* word, int* sign) {
  size_t position = 0;
  int negative = 0;
  bool digits = false;
  bool nonZero = false;
  if (word[0] == '-' || word[0] == '+') {
    negative = word[0] == '-';
    position = 1;
  }
  for (bool fraction = false; word[position] != '\0'; position++) {
    char character = word[position];
    if (character >= '0' && character <= '9') {
      digits = true;
      nonZero = nonZero || character != '0';
    } else if (character == '.' && !fraction) {
      fraction = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  *sign = !nonZero ? 0 : negative ? -1 : 1;
  return true;
}

// The sign of a matrix element: a number, or a name defined as one word
// that leads to a number, followed at most `evaluations` times (so a cycle
// ends). A minus before a name turns its sign around, as the scan's
// operands have always read "-h". Adds one to `*work` per name looked up,
// and what each look-up cost beyond that. False when no number is found.
bool elementSign(const char* element, const DefinitionTable* table, int32_t evaluations, int* sign, int64_t* work) {
  char word[WORD_CAPACITY];
  char spare[WORD_CAPACITY];
  int turned = 1;
  if (std::strlen(element) >= size_t(WORD_CAPACITY)) return false;
  std::memcpy(word, element, std::strlen(element) + 1);
  for (int32_t evaluation = 0; evaluation < evaluations; evaluation++) {
    if (numberSign(word, sign)) {
      *sign *= turned;
      return true;
    }
    ++*work;
    const char* entry = definitionTableFindCharged(table, word[0] == '-' ? word + 1 : word, work);
    if (entry == nullptr || getWord(entry, spare, WORD_CAPACITY, 3) == 1) return false;
    if (word[0] == '-') turned = -turned;
    if (getWord(entry, word, WORD_CAPACITY, 2) != 1) return false;
  }
  return false;
}

// Reads the matrix that starts at word `first` ("[a" or "["): six
// elements, each a number or a name, "neg" turning the one before it
// around, up to the word that ends in "]". Fills `signs` and the number
// of the word after the matrix. False for anything else.
bool readMatrixSigns(const char* statement, const DefinitionTable* table, int32_t first, int signs[6], int32_t* after) {
  // Room for a name that fits a word buffer with a bracket on each side.
  char word[MATRIX_WORD_CAPACITY];
  int32_t elements = 0;
  if (getWord(statement, word, MATRIX_WORD_CAPACITY, first) != 1 || word[0] != '[') return false;
  for (int32_t number = first; number < first + MATRIX_WORD_LIMIT; number++) {
    if (getWord(statement, word, MATRIX_WORD_CAPACITY, number) != 1) return false;
    char* element = number == first ? word + 1 : word;
    size_t length = std::strlen(element);
    bool closes = length > 0 && element[length - 1] == ']';
    if (closes) element[--length] = '\0';
    if (std::strchr(element, '[') != nullptr || std::strchr(element, ']') != nullptr) return false;
    if (std::strcmp(element, "neg") == 0) {
      if (elements == 0) return false;
      signs[elements - 1] = -signs[elements - 1];
    } else if (length > 0) {
      int64_t work = 0;  // the matrix is read once a scan, like the operands
      if (elements == 6 ||
          !elementSign(element, table, table->count + ELEMENT_EVALUATIONS_BEYOND_ENTRIES, &signs[elements], &work))
        return false;
      elements++;
    }
    if (closes) {
      *after = number + 1;
      return elements == 6;
    }
  }
  return false;
}

// True when words `first` .. `first + count - 1` of `text` are
// `currentfile NAME readhexstring pop`, or `currentfile N string
// readhexstring pop` with the string made in place.
bool isReadhexProcedure(const char* text, int32_t first, int32_t count) {
  char word[WORD_CAPACITY];
  int32_t stringWords = count - SOURCE_WORDS;  // 1 when the string is made in place
  if (stringWords != 0 && stringWords != 1) return false;
  if (getWord(text, word, WORD_CAPACITY, first) != 1 || std::strcmp(word, "currentfile") != 0) return false;
  if (getWord(text, word, WORD_CAPACITY, first + 1) != 1) return false;
  if (stringWords == 1 && (getWord(text, word, WORD_CAPACITY, first + 2) != 1 || std::strcmp(word, "string") != 0))
    return false;
  return getWord(text, word, WORD_CAPACITY, first + 2 + stringWords) == 1 && std::strcmp(word, "readhexstring") == 0 &&
         getWord(text, word, WORD_CAPACITY, first + 3 + stringWords) == 1 && std::strcmp(word, "pop") == 0;
}

// The number of words of `text`, counted as getWord numbers them.
int32_t wordCount(const char* text) {
  int32_t count = text[0] == '\0' ? 0 : 1;
  for (size_t position = 0; text[position] != '\0'; position++) count += text[position] == ' ' ? 1 : 0;
  return count;
}

// True when a word of `length` characters at `start` may be a negative
// scale factor: anything but a number, or a name defined as one, that is
// 0 or more (an expression such as "neg" or "div" may be negative).
bool mayBeNegative(const char* start, size_t length, const DefinitionTable* table, int64_t* work) {
  char word[WORD_CAPACITY];
  int sign = 0;
  if (length == 0 || length >= size_t(WORD_CAPACITY)) return true;
  std::memcpy(word, start, length);
  word[length] = '\0';
  return !elementSign(word, table, SCALE_FACTOR_EVALUATIONS, &sign, work) || sign < 0;
}

// True when the `length` characters at `start` are the word `name`.
bool wordIs(const char* start, size_t length, const char* name) {
  return std::strlen(name) == length && std::memcmp(start, name, length) == 0;
}

}  // namespace

// The matrix first, then the words between it and the operator.
bool rasterStatementIsReadable(const char* statement, const DefinitionTable* table, int32_t operandOffset) {
  char word[WORD_CAPACITY];
  int signs[6] = {};
  int32_t sourceFirst = 0;
  int32_t words = wordCount(statement);
  int32_t sourceEnd = words;  // the operator's word
  if (!readMatrixSigns(statement, table, operandOffset + 4, signs, &sourceFirst)) return false;
  if (signs[0] <= 0 || signs[1] != 0 || signs[2] != 0 || signs[3] >= 0) return false;
  if (getWord(statement, word, WORD_CAPACITY, words) != 1) return false;
  if (std::strcmp(word, "colorimage") == 0) {
    // One source for all components: "false N colorimage".
    if (getWord(statement, word, WORD_CAPACITY, words - 2) != 1 || std::strcmp(word, "false") != 0) return false;
    sourceEnd = words - 2;
  }
  if (isReadhexProcedure(statement, sourceFirst, sourceEnd - sourceFirst)) return true;
  if (sourceEnd - sourceFirst != 1 || getWord(statement, word, WORD_CAPACITY, sourceFirst) != 1) return false;
  const char* entry = definitionTableFind(table, word);
  if (entry == nullptr) return false;
  const char* value = definitionEntryValue(entry);
  return isReadhexProcedure(value, 1, wordCount(value));
}

// One pass over the words, keeping the two before the current one.
bool mayTurnThePage(const char* text, const DefinitionTable* table, int64_t* work) {
  const char* before[2] = {nullptr, nullptr};  // the word before, and the one before that
  size_t beforeLength[2] = {0, 0};
  const char* start = text;
  for (const char* position = text;; position++) {
    if (*position != ' ' && *position != '\0') continue;
    size_t length = size_t(position - start);
    if (wordIs(start, length, "rotate") || wordIs(start, length, "concat") || wordIs(start, length, "setmatrix"))
      return true;
    if (wordIs(start, length, "scale") &&
        ((before[0] != nullptr && mayBeNegative(before[0], beforeLength[0], table, work)) ||
         (before[1] != nullptr && mayBeNegative(before[1], beforeLength[1], table, work))))
      return true;
    before[1] = before[0];
    beforeLength[1] = beforeLength[0];
    before[0] = start;
    beforeLength[0] = length;
    if (*position == '\0') break;
    start = position + 1;
  }
  return false;
}
