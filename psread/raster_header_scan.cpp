// The raster header scan behind fltInfo. Statements are read one after the
// other; definitions go into the DefinitionTable; every other statement is
// searched for the raster operator, following defined names (so the
// writer's "dopic" leads to its stored procedure and its "image"); the
// statement that ends in the operator gives width, height and bits per
// sample, again through the table for symbolic operands.
//
// A word that does not fit the 100-character word buffer is treated like
// a word that is not there: it is no number, no operator and no defined
// name (table names longer than that never match a word that fits).
#include "psread/raster_header_scan.h"

#include <cstddef>
#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"
#include "psread/definition_table.h"
#include "psread/raster_statement_check.h"
#include "psread/statement_reader.h"
#include "psread/words.h"

// Outcomes of the operator search on one statement.
constexpr int OPERATOR_FOUND = 1;     // the statement now ends in the raster operator
constexpr int OPERATOR_ABSENT = 0;    // this statement draws no raster; the scan goes on
constexpr int OPERATOR_REFUSED = -1;  // the search cannot end or gives no usable operator

// A search that does not end follows a cycle of definitions. Without a
// cycle each entry is taken in at most once per search (its value always
// leads to the same steps), so more replacements than entries prove one.
// Likewise for one operand: each distinct word is evaluated at most once
// unless the chain loops: the operand word, its replacement word, and one
// value word per entry (so the table's count plus 2 evaluations).
constexpr int32_t OPERAND_EVALUATIONS_BEYOND_ENTRIES = 2;

// The work the operator search may do over one scan, in steps (a cut, a
// look-up, or a replacement's copy per 16 characters; a look-up that
// walks past its first index slot, or compares many characters, costs
// more): a fixed allowance
// plus a share for every statement read. An ordinary file spends about one
// step per word; only definitions built to make the search cut and
// replace without end run out, and their file is not recognised, so every
// probe ends in time proportional to the file's size.
constexpr int64_t SEARCH_STEP_ALLOWANCE = 1000000;
constexpr int64_t SEARCH_STEPS_PER_STATEMENT_CHARACTER = 16;
constexpr size_t REPLACEMENT_CHARACTERS_PER_STEP = 16;

// "colorimage" takes its component count from the character 12 places
// before the end, the "3" in "false 3 colorimage".
constexpr size_t COLORIMAGE_COMPONENT_DISTANCE = 12;

// True when `text` of `length` characters ends with `tail`.
static bool endsWith(const char* text, size_t length, const char* tail) {
  size_t tailLength = std::strlen(tail);
  return length >= tailLength && std::memcmp(text + length - tailLength, tail, tailLength) == 0;
}

// Where the last word of a text of `length` characters begins: just after
// its last space at position 1 or later, else at 0 (position 0 is never a
// separator for the last word). Costs the length of that word only.
static size_t lastWordStart(const char* text, size_t length) {
  size_t start = 0;
  for (size_t position = length; position > 1 && start == 0; position--) {
    if (text[position - 1] == ' ') start = position;
  }
  return start;
}

// The statement becomes the value of a found definition. When that value
// has a second word but no third, it shrinks further to that second word.
// The word buffer is left holding the third word, else the second, else
// the name looked up; when that is "image" the operands start one word
// later from now on.
static void replaceByDefinition(char* statement, const char* entry, char* word, int32_t* operandOffset) {
  const char* value = definitionEntryValue(entry);
  std::memcpy(statement, value, std::strlen(value) + 1);
  if (getWord(statement, word, WORD_CAPACITY, 3) != 1 && getWord(statement, word, WORD_CAPACITY, 2) == 1) {
    std::memcpy(statement, word, std::strlen(word) + 1);
  }
  if (std::strcmp(word, "image") == 0) *operandOffset = 1;
}

// Looks for the raster operator at the end of the statement. A last word
// that is neither "image" nor "colorimage" is looked up: a defined name is
// replaced by its definition, anything else is cut off, until the operator
// ends the statement or nothing is left to cut. Every step spends one of
// the scan's `stepsLeft`; a scan that runs out is refused. An empty statement (the
// value of a definition without one) draws nothing. A "colorimage"
// statement too short to hold its component count, and a chain of
// definitions that never ends, are refused.
static int searchOperator(char* statement, const DefinitionTable* table, int32_t* components,
                          int32_t* operandOffset, int64_t* stepsLeft) {
  int outcome = OPERATOR_ABSENT;
  int32_t replacements = 0;
  char word[WORD_CAPACITY];
  bool searching = true;
  size_t length = std::strlen(statement);
  word[0] = '\0';

  // What may mirror or turn the page is more than the scan accounts for:
  // the statement and every definition that replaces it are looked at,
  // the names that takes charged as search steps.
  int64_t turnWork = 0;
  bool turns = mayTurnThePage(statement, table, &turnWork);
  *stepsLeft -= turnWork;
  if (turns) return OPERATOR_REFUSED;

  while (searching) {
    // The last word, as getWord gives it for -1; one that does not fit the
    // word buffer is no operator and no name.
    // The statement ends at its last word, so that word is compared and
    // looked up in place; it is copied only for a replacement.
    size_t wordStart = lastWordStart(statement, length);
    size_t wordLength = length - wordStart;
    const char* lastWord = statement + wordStart;
    bool hasLastWord = length > 0 && wordLength < size_t(WORD_CAPACITY);
    const char* entry = nullptr;
    if (--*stepsLeft < 0) {
      outcome = OPERATOR_REFUSED;
      searching = false;
    } else if (length == 0) {
      searching = false;
    } else if (hasLastWord && wordLength == 5 && std::memcmp(lastWord, "image", 5) == 0) {
      *components = 1;
      outcome = OPERATOR_FOUND;
      searching = false;
    } else if (hasLastWord && wordLength == 10 && std::memcmp(lastWord, "colorimage", 10) == 0) {
      if (length < COLORIMAGE_COMPONENT_DISTANCE) {
        outcome = OPERATOR_REFUSED;
      } else {
        *components = int32_t((unsigned char)statement[length - COLORIMAGE_COMPONENT_DISTANCE]) - '0';
        outcome = OPERATOR_FOUND;
      }
      searching = false;
    } else {
      if (hasLastWord) {
        // A look-up that walks a long run of colliding names pays for it.
        int64_t lookUpWork = 0;
        entry = definitionTableFindCharged(table, lastWord, &lookUpWork);
        *stepsLeft -= lookUpWork;
      }
      if (entry == nullptr) {
        // Cut the last word and the separator before it; a single word
        // cannot be cut and ends the search.
        searching = wordStart > 0;
        if (searching) {
          length = wordStart - 1;
          statement[length] = '\0';
        }
      } else if (++replacements > table->count) {
        outcome = OPERATOR_REFUSED;
        searching = false;
      } else {
        std::memcpy(word, lastWord, wordLength + 1);
        replaceByDefinition(statement, entry, word, operandOffset);
        length = std::strlen(statement);
        *stepsLeft -= int64_t(length / REPLACEMENT_CHARACTERS_PER_STEP);
        turnWork = 0;
        turns = mayTurnThePage(statement, table, &turnWork);
        *stepsLeft -= turnWork;
        if (turns) {
          outcome = OPERATOR_REFUSED;
          searching = false;
        }
      }
    }
  }
  return outcome;
}

// Resolves one operand of the raster statement: word `wordNumber` read as
// a number; a 0 is replaced once more by word `replacementWordNumber` of
// the statement (none when 0, and then 0 goes to the table like any
// non-number); a non-number is looked up and replaced by the second word of
// its definition. A missing word, an unknown name and a chain that loops
// all end in RES_NOT_RECOGNIZED.
static int32_t resolveOperand(const char* statement, const DefinitionTable* table, int32_t wordNumber,
                              int32_t replacementWordNumber, int32_t* value) {
  int32_t result = RES_NOT_RECOGNIZED;
  char word[WORD_CAPACITY];
  bool resolving = getWord(statement, word, WORD_CAPACITY, wordNumber) == 1;

  for (int32_t evaluations = 0; resolving && evaluations < table->count + OPERAND_EVALUATIONS_BEYOND_ENTRIES;
       evaluations++) {
    int32_t candidate = wordValue(word);
    if (candidate > 0) {
      *value = candidate;
      result = RES_SUCCESS;
      resolving = false;
    } else if (candidate == 0 && replacementWordNumber > 0) {
      resolving = getWord(statement, word, WORD_CAPACITY, replacementWordNumber) == 1;
    } else {
      const char* entry = definitionTableFind(table, word);
      resolving = entry != nullptr && getWord(entry, word, WORD_CAPACITY, 2) == 1;
    }
  }
  return result;
}

// Width, height and bits per sample of the raster statement, and from them
// the ImageInfo. A statement beginning with "gsave" moves the operands one
// word on. Width and height are stored as soon as they are known.
static int32_t resolveDimensions(const char* statement, const DefinitionTable* table, int32_t operandOffset,
                                 int32_t components, unsigned char* imageInfo) {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerSample = 0;
  int32_t result = RES_SUCCESS;

  if (std::strncmp(statement, "gsave", 5) == 0) operandOffset++;

  result = resolveOperand(statement, table, operandOffset + 1, operandOffset + 4, &width);
  if (result == RES_SUCCESS) {
    recordSet32(imageInfo, ImageInfoField::width, width);
    result = resolveOperand(statement, table, operandOffset + 2, operandOffset + 9, &height);
  }
  if (result == RES_SUCCESS) {
    recordSet32(imageInfo, ImageInfoField::height, height);
    result = resolveOperand(statement, table, operandOffset + 3, 0, &bitsPerSample);
  }
  // Rows the loader would deliver other than as the page shows them, or
  // data it cannot read, are left to the evaluator.
  if (result == RES_SUCCESS && !rasterStatementIsReadable(statement, table, operandOffset)) result = RES_NOT_RECOGNIZED;
  if (result == RES_SUCCESS) {
    int32_t bitsPerPixel = bitsPerSample == 8 ? 8 * components : bitsPerSample;
    fillImageInfo(imageInfo, FMT_EPS_RASTER, width, height, bitsPerPixel, "None");
  }
  return result;
}

// Reads the file statement by statement from its start. The first
// statement (the "%!PS" line) is skipped; comments are skipped; "/name
// ... def" statements are stored; any other statement is searched for the
// raster operator, and the first that has one is resolved. When the file
// ends before such a statement the file is not recognised: the text left
// in the buffer belongs to no raster statement. Each pass reads at least
// one byte, so the loop ends with the file.
int32_t scanRasterHeader(int32_t handle, unsigned char* imageInfo, char* statement) {
  int32_t result = RES_NOT_RECOGNIZED;
  int32_t components = 0;
  int32_t operandOffset = 0;  // kept across statements, never reset
  char alias[DEF_ALIAS_CAPACITY];
  DefinitionTable table;
  StatementSource source;
  bool scanning = true;
  int64_t searchStepsLeft = SEARCH_STEP_ALLOWANCE;
  int64_t storeStepsLeft = SEARCH_STEP_ALLOWANCE;

  alias[0] = '\0';
  definitionTableInit(&table);

  // A rewind that fails would start the scan inside the file, where the
  // statements read could give another image than the file's own.
  if (KernelSeek(handle, 0, KERNEL_SEEK_SET) < 0) scanning = false;
  openStatementSource(&source, handle);
  if (scanning) readSourceStatement(&source, statement, alias);  // the header line, whatever it holds

  while (scanning) {
    if (readSourceStatement(&source, statement, alias) != 1) {
      result = RES_NOT_RECOGNIZED;
      scanning = false;
    } else if (statement[0] == '%') {
      // a comment
    } else if (statement[0] == '/' && endsWith(statement, std::strlen(statement), "def")) {
      // Storing walks the index too; names built to collide in it run out
      // of the steps their text brings, and the file is not recognised.
      int64_t storeWork = 0;
      storeStepsLeft += SEARCH_STEPS_PER_STATEMENT_CHARACTER * int64_t(std::strlen(statement) + 1);
      result = definitionTableStoreCharged(&table, statement, alias, &storeWork);
      storeStepsLeft -= storeWork;
      if (result == RES_SUCCESS && storeStepsLeft < 0) result = RES_NOT_RECOGNIZED;
      scanning = result == RES_SUCCESS;
    } else {
      searchStepsLeft += SEARCH_STEPS_PER_STATEMENT_CHARACTER * int64_t(std::strlen(statement) + 1);
      int outcome = searchOperator(statement, &table, &components, &operandOffset, &searchStepsLeft);
      if (outcome == OPERATOR_FOUND) {
        result = resolveDimensions(statement, &table, operandOffset, components, imageInfo);
        scanning = false;
      } else if (outcome == OPERATOR_REFUSED) {
        result = RES_NOT_RECOGNIZED;
        scanning = false;
      }
    }
  }

  // The file must stand just after the statement that ended the scan,
  // where the data begins: a seek back that fails leaves it elsewhere.
  if (!settleStatementSource(&source) && result == RES_SUCCESS) result = RES_NOT_RECOGNIZED;
  definitionTableRelease(&table);
  return result;
}
