// The statement reader, words and numbers on any text. Byte 0 picks the
// alias that closes definitions besides "def"; the rest is the file. Every
// statement is cut into words 1, 2, ... and the last word, into a word
// buffer of the probe's size, and every word is valued.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_cases.h"
#include "fuzz/fuzz_support.h"
#include "kernel/kernel_services.h"
#include "psread/statement_reader.h"
#include "psread/words.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

// Aliases as the probe makes them: the names of "bind def" definitions.
const char* const ALIASES[8] = {"", "bd", "b", "d", "ef", "bind", "xdef", "L"};
constexpr unsigned char WORD_MARKER = 0x5A;

// Word numbers to try for a text with `spaces` spaces: -1 and 0, then 1
// up to one past the last word (word n begins after n - 1 spaces). For
// texts with many words only the first ones and the last two are tried,
// so one input cannot cost the harness quadratic time.
constexpr int ALL_WORDS_UP_TO = 200;
constexpr int FIRST_WORDS = 64;

int wordNumber(int index, int spaces) {
  int count = spaces + 2;  // words 1 .. spaces + 1, and one beyond
  if (index < 2) return index - 1;
  index -= 1;
  if (count <= ALL_WORDS_UP_TO || index <= FIRST_WORDS) return index;
  return count - (index - FIRST_WORDS) + 1;
}

int wordNumberCount(int spaces) {
  int count = spaces + 2;
  return 2 + (count <= ALL_WORDS_UP_TO ? count : FIRST_WORDS + 2);
}

// Cuts `text` into words. A word that is found fits the buffer and holds
// no space; a word that is not found leaves the buffer exactly as it was.
int checkWords(const char* text, char* word, char* before) {
  int outcome = FUZZ_CLEAN;
  size_t length = std::strlen(text);
  int spaces = 0;
  for (size_t position = 0; position < length; position++) spaces += text[position] == ' ' ? 1 : 0;
  for (int index = 0; index < wordNumberCount(spaces) && outcome == FUZZ_CLEAN; index++) {
    int n = wordNumber(index, spaces);
    int result;
    std::memcpy(before, word, WORD_CAPACITY);
    result = getWord(text, word, WORD_CAPACITY, n);
    if (result == 1) {
      size_t wordLength = strnlen(word, WORD_CAPACITY);
      if (wordLength >= size_t(WORD_CAPACITY)) outcome = fuzzReport("word %d left without terminator", n);
      if (n != -1 && std::memchr(word, ' ', wordLength) != nullptr)
        outcome = fuzzReport("word %d holds a space", n);
      if (n == 0) outcome = fuzzReport("word 0 was found");
      if (outcome == FUZZ_CLEAN) wordValue(word);
    } else if (result != -1) {
      outcome = fuzzReport("getWord(%d) returned %d", n, result);
    } else if (std::memcmp(before, word, WORD_CAPACITY) != 0) {
      outcome = fuzzReport("getWord(%d) failed but changed its output", n);
    }
  }
  return outcome;
}

}  // namespace

// Reads statements until readStatement gives -1. Each statement must end
// inside the buffer (5000 characters and a terminator, an exact heap block
// so a write past it is caught) and must move the file forward, which
// also bounds the number of statements by the file's size.
int fuzzStatementsCase(const uint8_t* data, size_t size) {
  int outcome = FUZZ_CLEAN;
  char* statement = static_cast<char*>(std::malloc(STATEMENT_CAPACITY + 1));
  char* word = static_cast<char*>(std::malloc(WORD_CAPACITY));
  char* before = static_cast<char*>(std::malloc(WORD_CAPACITY));
  std::string path = fuzzScratchPath("statements.ps");
  const char* alias = nullptr;
  int32_t handle = -1;
  int32_t position = 0;
  int result = 1;

  if (statement == nullptr || word == nullptr || before == nullptr || size < 1) goto cleanup;
  if (!fuzzWriteFile(path, data + 1, size - 1)) goto cleanup;
  alias = ALIASES[data[0] & 7];
  statement[0] = '\0';
  std::memset(word, WORD_MARKER, WORD_CAPACITY);
  word[0] = '\0';
  handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) goto cleanup;

  while (result == 1 && outcome == FUZZ_CLEAN) {
    int32_t next;
    result = readStatement(handle, statement, alias);
    if (std::memchr(statement, '\0', STATEMENT_CAPACITY + 1) == nullptr) {
      outcome = fuzzReport("statement left without terminator");
      break;
    }
    if (result != 1 && result != -1) outcome = fuzzReport("readStatement returned %d", result);
    next = KernelSeek(handle, 0, KERNEL_SEEK_CURRENT);
    if (result == 1 && next <= position) outcome = fuzzReport("statement at %d did not advance", int(position));
    position = next;
    if (outcome == FUZZ_CLEAN) outcome = checkWords(statement, word, before);
  }

cleanup:
  if (handle >= 0) KernelClose(handle);
  std::free(before);
  std::free(word);
  std::free(statement);
  if (fuzzKernelAfterInput() != FUZZ_CLEAN) outcome = FUZZ_FINDING;
  return outcome;
}
