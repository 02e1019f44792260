// Cuts PostScript text into statements, reading the open file a block at a
// time through a StatementSource and taking its bytes one by one from
// there. A statement is normally one line with blanks collapsed; while a
// slash name's definition is open it runs over lines joined by single
// spaces and ends right after the "def" (or the caller's alias) that
// closes the outermost definition. Braces are dropped.
#include "psread/statement_reader.h"

#include <cstddef>
#include <cstring>

#include "kernel/kernel_services.h"

// The longest text still allowed to grow: the length is tested against it
// once per byte read at the top of the loop, and one byte stores at most
// three characters (an inserted separator, a pending '/', the byte), so
// the text never exceeds STATEMENT_CAPACITY characters and its terminator
// lands at index STATEMENT_CAPACITY at the latest.
constexpr int GROWING_LENGTH_LIMIT = 4997;
constexpr int MOST_CHARACTERS_PER_BYTE = 3;
static_assert(GROWING_LENGTH_LIMIT + MOST_CHARACTERS_PER_BYTE <= STATEMENT_CAPACITY,
              "a statement must fit its buffer");

// What one call has seen so far; everything starts at zero.
struct StatementState {
  int length;              // characters stored
  int openNames;           // slashes whose definition has not ended
  bool pendingSpace;       // a blank or joined line end awaits the next character
  bool afterSlash;         // the latest byte taken was a '/' not yet stored
  int braceDepth;          // '{' minus '}', may go below 0
  bool hasLetter;          // a letter a-z or A-Z was read
  int separators;          // spaces inserted for pending blanks
  int lastSlashPosition;   // length when the latest '/' was read
  int hexLineLength;       // bytes of the current line, all hexadecimal digits; -1 once
                           // another byte came, or while the line's start is unknown
};

// Refills the source's block from the file. False on the end of the file or
// a failed read (a count of 0 or below), which stays the end for good: a
// read that delivers nothing is never followed by another.
static bool refillStatementSource(StatementSource* source) {
  int32_t count = source->ended ? 0 : KernelRead(source->handle, source->block, STATEMENT_SOURCE_BLOCK);
  if (count > STATEMENT_SOURCE_BLOCK) count = STATEMENT_SOURCE_BLOCK;
  if (count <= 0) {
    source->ended = true;
    count = 0;
  }
  source->position = 0;
  source->available = count;
  return count > 0;
}

// Takes exactly one byte; false on the end of the file or a failed read.
static inline bool readOneByte(StatementSource* source, unsigned char* byte) {
  if (source->position >= source->available && !refillStatementSource(source)) return false;
  *byte = source->block[source->position++];
  return true;
}

// Gives back the byte just taken, so the next read takes it again. A byte
// just taken still lies in the block, so this cannot fail.
static inline void giveBackByte(StatementSource* source) { source->position--; }

// What the reading loop needs to know of a byte, one table look-up a byte:
// a letter, a hexadecimal digit, or a byte with a rule of its own (slash,
// braces, blank, tab, CR, LF). Every other byte is simply stored.
constexpr unsigned char BYTE_LETTER = 1;
constexpr unsigned char BYTE_HEX_DIGIT = 2;
constexpr unsigned char BYTE_WITH_RULE = 4;
constexpr unsigned char BYTE_BLANK = 8;  // a blank or a tab, which a run of plain bytes takes in too

struct ByteClasses {
  unsigned char of[256];
};

static constexpr ByteClasses makeByteClasses() {
  ByteClasses classes = {};
  for (int byte = 0; byte < 256; byte++) {
    unsigned char flags = 0;
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) flags |= BYTE_LETTER;
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F'))
      flags |= BYTE_HEX_DIGIT;
    if (byte == '/' || byte == '{' || byte == '}' || byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n')
      flags |= BYTE_WITH_RULE;
    if (byte == ' ' || byte == '\t') flags |= BYTE_BLANK;
    classes.of[byte] = flags;
  }
  return classes;
}

static constexpr ByteClasses BYTE_CLASSES = makeByteClasses();

static bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

static bool isHexDigit(unsigned char byte) {
  return isDigit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

// Looks at the next byte without taking it: true with the byte in `next`,
// false when it cannot be read.
static bool peekByte(StatementSource* source, unsigned char* next) {
  if (!readOneByte(source, next)) return false;
  giveBackByte(source);
  return true;
}

// True when a "def" just stored lies inside hexadecimal data: the line it
// ends holds nothing but hexadecimal digits, and more than that "def"
// itself (a line that begins with "def" and goes on in hexadecimal
// digits counts too). Such a "def" is raster data that happens to spell
// the word, as in the data after "{ currentfile /ASCIIHexDecode filter
// image } exec", and closes nothing; a line holding just "def" still
// closes. `*peekFailed` is set when the byte after a line-starting "def"
// cannot be read. (An alias made of hexadecimal digits, such as "bdef",
// likewise closes nothing on a hexadecimal line longer than itself.)
static bool defInsideHexData(StatementSource* source, const StatementState* state, bool* peekFailed) {
  unsigned char next = 0;
  if (state->hexLineLength > 3) return true;
  if (state->hexLineLength != 3) return false;
  if (!peekByte(source, &next)) {
    *peekFailed = true;
    return false;
  }
  return isHexDigit(next);
}

// The look-ahead test: the byte read as a signed 8-bit value is below 32.
// That takes in every control character and every byte from 0x80 up, and
// for those the statement runs on to its line end.
static bool isBelowSignedSpace(unsigned char byte) { return byte < 0x20 || byte >= 0x80; }

// True when the stored text ends with `tail` of `tailLength` characters.
static bool textEndsWith(const char* statement, int length, const char* tail, int tailLength) {
  return length >= tailLength && std::memcmp(statement + length - tailLength, tail, size_t(tailLength)) == 0;
}

// Reads the byte after a CR, which must be the LF of a CR LF line end (a
// CR alone is not a line end this reader accepts). True when it is.
static bool readLineFeedAfterCarriageReturn(StatementSource* source) {
  unsigned char next = 0;
  return readOneByte(source, &next) && next == '\n';
}

// A byte that is stored: the pending separator and slash go in first, then
// the byte itself, and the text is terminated. Then checks whether the
// outermost definition has just closed ("def", or the caller's alias) and,
// if so, looks one byte ahead to decide whether the statement ends here.
// Returns 0 to go on with the next byte, 1 for a complete statement, -1
// when the look-ahead read fails.
static int storeByte(StatementSource* source, char* statement, const char* alias, int aliasLength, StatementState* state,
                     unsigned char byte) {
  int result = 0;
  bool definitionClosed = false;
  bool peekFailed = false;

  if (state->pendingSpace && state->length > 0) {
    statement[state->length++] = ' ';
    state->separators++;
    state->pendingSpace = false;
  }
  if (state->openNames > 0 && state->afterSlash) {
    statement[state->length++] = '/';
    if (isDigit(byte)) state->openNames--;  // "/5" opens no definition
  }
  state->afterSlash = false;
  statement[state->length++] = char(byte);
  statement[state->length] = '\0';

  // No word boundary is asked for before "def": "undef" closes too. Inside
  // braces only a slash after the statement's start can close a name, and
  // a "def" inside hexadecimal data closes nothing. Only an open name can
  // close, so that is tested first: most stored bytes are outside any
  // definition.
  if (state->openNames > 0 && (state->braceDepth == 0 || state->lastSlashPosition > 0) && state->length >= 3 &&
      textEndsWith(statement, state->length, "def", 3) && !defInsideHexData(source, state, &peekFailed)) {
    state->openNames--;
    definitionClosed = true;
  } else if (state->braceDepth == 0 && aliasLength > 0 && aliasLength < state->length && state->openNames > 0 &&
             textEndsWith(statement, state->length, alias, aliasLength) && state->hexLineLength <= aliasLength) {
    if (state->separators == 2) {
      state->openNames = 0;
    } else {
      state->openNames--;
    }
    definitionClosed = true;
  }

  if (peekFailed) {
    result = -1;
  } else if (definitionClosed && state->openNames == 0) {
    unsigned char next = 0;
    if (!peekByte(source, &next)) {
      result = -1;
    } else if (!isBelowSignedSpace(next)) {
      result = 1;
    }
  }
  return result;
}

// True for a byte a run of plain bytes ends at: one with a rule of its own
// other than a blank or a tab.
static bool endsPlainRun(unsigned char classes) { return (classes & (BYTE_WITH_RULE | BYTE_BLANK)) == BYTE_WITH_RULE; }

// Stores `*byte` and the bytes after it while no definition is open and
// each is plain (no rule of its own) or a blank, exactly as the reading
// loop and storeByte would: with nothing open nothing can close, so a run
// needs no test but the length limit and keeps its counts in registers.
// Returns 0 with the byte that ended the run in `*byte` (a slash, a
// brace, a CR or an LF, read and within the limit), or -1 when a read
// fails or the text grows too long; the text stays terminated.
static int storePlainRun(StatementSource* source, char* statement, StatementState* state, unsigned char* byte) {
  int result = 0;
  int length = state->length;
  int hexLineLength = state->hexLineLength;
  bool hasLetter = state->hasLetter;
  bool pendingSpace = state->pendingSpace;
  int separators = state->separators;
  unsigned char current = *byte;
  unsigned char classes = BYTE_CLASSES.of[current];
  bool tracking = true;  // the line may still be all digits, or no letter was read yet
  // In locals: the text's stores may alias anything, the source included.
  int32_t position = source->position;
  int32_t available = source->available;
  const unsigned char* const block = source->block;
  for (;;) {
    if (tracking) {
      if (hexLineLength >= 0) hexLineLength = (classes & BYTE_HEX_DIGIT) ? hexLineLength + 1 : -1;
      if (classes & BYTE_LETTER) hasLetter = true;
      // Neither changes again before the run ends (only a line end starts
      // a line), so the rest of the run is stored without them.
      tracking = hexLineLength >= 0 || !hasLetter;
    }
    if ((classes & BYTE_BLANK) && length > 0) {
      pendingSpace = true;
    } else {
      // A blank at the very start is stored as it is.
      if (pendingSpace && length > 0) {
        statement[length++] = ' ';
        separators++;
        pendingSpace = false;
      }
      statement[length++] = char(current);
      // With nothing left to track, the rest of the word in the block is
      // copied with the fewest values live: the loop below takes the byte
      // that ends it, exactly as it would have one by one.
      while (!tracking && position < available && length <= GROWING_LENGTH_LIMIT) {
        unsigned char next = block[position];
        if (BYTE_CLASSES.of[next] & (BYTE_WITH_RULE | BYTE_BLANK)) break;
        statement[length++] = char(next);
        position++;
      }
    }
    if (position >= available) {
      source->position = position;
      bool refilled = refillStatementSource(source);
      position = source->position;
      available = source->available;
      if (!refilled) {
        result = -1;
        break;
      }
    }
    current = block[position++];
    if (length > GROWING_LENGTH_LIMIT) {
      result = -1;
      break;
    }
    classes = BYTE_CLASSES.of[current];
    if (endsPlainRun(classes)) break;
  }
  source->position = position;
  *byte = current;
  statement[length] = '\0';
  state->length = length;
  state->hexLineLength = hexLineLength;
  state->hasLetter = hasLetter;
  state->pendingSpace = pendingSpace;
  state->separators = separators;
  state->afterSlash = false;  // already so: a slash opens a name
  return result;
}

// Inside a definition, after a plain byte was stored: takes the plain
// bytes that follow straight from the block while none of them can close
// the definition, exactly as the reading loop and storeByte would store
// them. Only a stored 'f' can end "def" and only the alias's last
// character can end the alias, and storeByte has just stored the pending
// separator and slash, so each such byte is simply stored. The run stops,
// leaving the byte untaken, at a byte with a rule of its own, at one that
// may close, at the block's end, and at the length limit; the reading
// loop then goes on as before.
static void storeDefinitionRun(StatementSource* source, char* statement, const char* alias, int aliasLength,
                               StatementState* state) {
  unsigned char aliasLast = aliasLength > 0 ? (unsigned char)alias[aliasLength - 1] : (unsigned char)'f';
  int length = state->length;
  int hexLineLength = state->hexLineLength;
  bool hasLetter = state->hasLetter;
  bool pendingSpace = state->pendingSpace;
  int separators = state->separators;
  // In locals: the text's stores may alias anything, the source included.
  int32_t position = source->position;
  const int32_t available = source->available;
  const unsigned char* const block = source->block;
  while (position < available && length <= GROWING_LENGTH_LIMIT) {
    unsigned char byte = block[position];
    unsigned char classes = BYTE_CLASSES.of[byte];
    if (classes & BYTE_BLANK) {
      // The text is not empty here, so a blank always becomes pending; no
      // byte with a rule of its own is a digit.
      pendingSpace = true;
      hexLineLength = -1;
      position++;
      continue;
    }
    if ((classes & BYTE_WITH_RULE) || byte == 'f' || byte == aliasLast) break;
    if (pendingSpace) {
      statement[length++] = ' ';
      separators++;
      pendingSpace = false;
    }
    if (hexLineLength >= 0 || !hasLetter) {
      // The line may still be all digits, or no letter was read yet: one
      // byte with both kept up to date.
      if (classes & BYTE_LETTER) hasLetter = true;
      if (hexLineLength >= 0) hexLineLength = (classes & BYTE_HEX_DIGIT) ? hexLineLength + 1 : -1;
      statement[length++] = char(byte);
      position++;
      continue;
    }
    // Neither changes again before the line ends: the rest of the word is
    // stored with nothing but the tests that end it.
    do {
      statement[length++] = char(byte);
      position++;
      if (position >= available || length > GROWING_LENGTH_LIMIT) break;
      byte = block[position];
    } while ((BYTE_CLASSES.of[byte] & BYTE_WITH_RULE) == 0 && byte != 'f' && byte != aliasLast);
  }
  statement[length] = '\0';
  source->position = position;
  state->length = length;
  state->hexLineLength = hexLineLength;
  state->hasLetter = hasLetter;
  state->pendingSpace = pendingSpace;
  state->separators = separators;
}

// Reads the next statement of the source into `statement`. Returns 1
// with the terminated text and the source just after the statement; -1 at
// the end of the file (a partial text stays in the buffer), on a failed
// read, on a CR without LF, or when the text grows beyond its limit.
int readSourceStatement(StatementSource* source, char* statement, const char* alias) {
  int result = 0;
  StatementState state = {};
  int aliasLength = alias != nullptr ? int(std::strlen(alias)) : 0;

  state.hexLineLength = -1;  // the statement may begin in the middle of a line
  if (statement == nullptr) result = -1;

  while (result == 0) {
    unsigned char byte = 0;
    if (!readOneByte(source, &byte)) {
      result = -1;
      break;
    }
    if (state.length > GROWING_LENGTH_LIMIT) {
      result = -1;
      break;
    }
    unsigned char classes = BYTE_CLASSES.of[byte];
    if (state.openNames == 0 && !endsPlainRun(classes)) {
      // Stores this byte and the plain ones and blanks after it; leaves
      // the byte that ends the run in hand, already read and checked
      // against the length limit.
      result = storePlainRun(source, statement, &state, &byte);
      if (result != 0) break;
      classes = BYTE_CLASSES.of[byte];
    }
    if (classes & BYTE_LETTER) state.hasLetter = true;
    if ((classes & BYTE_WITH_RULE) == 0) {
      // A plain byte inside a definition, which may close it.
      if (state.hexLineLength >= 0) state.hexLineLength = (classes & BYTE_HEX_DIGIT) ? state.hexLineLength + 1 : -1;
      result = storeByte(source, statement, alias, aliasLength, &state, byte);
      if (result == 0) storeDefinitionRun(source, statement, alias, aliasLength, &state);
      continue;
    }
    if (byte == '\r' || byte == '\n') {
      state.hexLineLength = 0;
    } else if (state.hexLineLength >= 0) {
      state.hexLineLength = -1;  // no byte with a rule of its own is a digit
    }

    if (byte == '/') {
      state.openNames++;
      state.lastSlashPosition = state.length;
      state.afterSlash = true;
    } else if (byte == '{') {
      state.braceDepth++;
    } else if (byte == '}') {
      state.braceDepth--;
    } else if ((byte == ' ' || byte == '\t') && state.length > 0) {
      state.pendingSpace = true;
    } else if (byte == '\r') {
      if (state.openNames > 0) {
        state.pendingSpace = true;
        if (!readLineFeedAfterCarriageReturn(source)) result = -1;
      } else if (!readLineFeedAfterCarriageReturn(source)) {
        result = -1;
      } else if (state.length > 0 && state.hasLetter) {
        result = 1;
      }
    } else if (byte == '\n') {
      // Outside a definition a line end that does not end the statement
      // sets no pending space: the next line follows on directly.
      if (state.openNames > 0) {
        state.pendingSpace = true;
      } else if (state.length > 0 && state.hasLetter) {
        result = 1;
      }
    } else {
      // Includes a blank at the very start, which is stored as it is.
      result = storeByte(source, statement, alias, aliasLength, &state, byte);
    }
  }
  return result;
}

// Starts a source at the file's current position, with an empty block.
void openStatementSource(StatementSource* source, int32_t handle) {
  source->handle = handle;
  source->available = 0;
  source->position = 0;
  source->ended = false;
}

// Steps the file back over the bytes read ahead into the block and not
// taken. Returns false when that seek fails: the file then stands
// somewhere after the source's position.
bool settleStatementSource(StatementSource* source) {
  int32_t unread = source->available - source->position;
  bool settled = unread == 0 || KernelSeek(source->handle, -unread, KERNEL_SEEK_CURRENT) >= 0;
  source->available = 0;
  source->position = 0;
  return settled;
}

// One statement through a source of its own, settled afterwards, so the
// file stands just after what was taken.
int readStatement(int32_t handle, char* statement, const char* alias) {
  StatementSource source;
  int result = 0;
  openStatementSource(&source, handle);
  result = readSourceStatement(&source, statement, alias);
  if (!settleStatementSource(&source)) result = -1;
  return result;
}
