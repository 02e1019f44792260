// The tokenizer: PostScript's full token syntax over a stream. Comments,
// literal, immediate and executable names, integers, radix numbers, reals,
// strings with escapes and nesting, hexadecimal and ASCII85 strings,
// procedures (nested at most PS_SCAN_DEPTH_LIMIT deep), and the
// self-delimiting names [ ] << >>. A token ended by a white-space byte
// takes that byte with it (CR LF counts as one), so data read by
// `currentfile` starts right after it.
#include <cstring>

#include "hex/characters.h"
#include "interface/outcome_record.h"
#include "psimage/ps_machine.h"

constexpr int32_t PS_NAME_LENGTH_LIMIT = 1024;

// The class of each byte, so that a byte is classed by one look-up, not a
// chain of comparisons: the tokenizer classes every byte it takes. White
// space is the shared table's.
enum : unsigned char { PS_REGULAR = 0, PS_WHITE = 1, PS_DELIMITER = 2 };
struct PsByteClasses {
  unsigned char of[256];
};
static constexpr PsByteClasses makeByteClasses() {
  PsByteClasses classes = {};
  const char delimiters[] = "()<>[]{}/%";
  for (int byte = 0; byte < 256; byte++) classes.of[byte] = CHARACTERS.whiteSpace[byte] ? PS_WHITE : PS_REGULAR;
  for (int index = 0; delimiters[index] != 0; index++) classes.of[(unsigned char)delimiters[index]] = PS_DELIMITER;
  return classes;
}
static constexpr PsByteClasses BYTE_CLASSES = makeByteClasses();

// Makes room for `needed` bytes in the scratch buffer.
static bool reserveScratch(PsMachine* machine, int32_t needed) {
  if (needed <= machine->scratchCapacity) return true;
  int32_t capacity = machine->scratchCapacity > 0 ? machine->scratchCapacity : 256;
  while (capacity < needed) capacity *= 2;
  unsigned char* grown = static_cast<unsigned char*>(psAllocate(machine, capacity));
  if (grown == nullptr) return false;
  if (machine->scratchCapacity > 0) std::memcpy(grown, machine->scratch, size_t(machine->scratchCapacity));
  machine->scratch = grown;
  machine->scratchCapacity = capacity;
  return true;
}

// After a token that ended at a white-space byte: takes it, and the LF of
// a CR LF pair.
static void takeTerminator(PsStream* stream) {
  int32_t byte = psStreamPeek(stream);
  if (isWhiteSpace(byte)) {
    psStreamGet(stream);
    if (byte == '\r' && psStreamPeek(stream) == '\n') psStreamGet(stream);
  }
}

// Every byte the tokenizer takes is paid for, one step for each
// PS_SCAN_BYTES_PER_STEP of them (counted in *taken), so that a long run
// of blanks or an endless string costs what it is, wherever it is scanned.
constexpr int32_t PS_SCAN_BYTES_PER_STEP = 4;
static inline int32_t payByte(PsMachine* machine, int32_t* taken) {
  return (++*taken % PS_SCAN_BYTES_PER_STEP) == 0 ? psStep(machine) : int32_t(PS_OK);
}

// Skips white space and comments, a buffer's worth at a time, paying for
// the bytes skipped. Returns a PsStatus (the step budget).
static int32_t skipWhite(PsMachine* machine, PsStream* stream) {
  bool inComment = false;
  int32_t unpaid = 0;  // bytes skipped and not yet paid for
  while (true) {
    if (stream->position >= stream->available && psStreamFill(stream) <= 0) return PS_OK;
    const unsigned char* start = stream->buffer + stream->position;
    const unsigned char* end = stream->buffer + stream->available;
    const unsigned char* byte = start;
    while (byte < end) {
      if (inComment) {
        if (*byte == '\r' || *byte == '\n') inComment = false;
      } else if (*byte == '%') {
        inComment = true;
      } else if (BYTE_CLASSES.of[*byte] != PS_WHITE) {
        break;
      }
      byte++;
    }
    stream->position += int32_t(byte - start);
    unpaid += int32_t(byte - start);
    int32_t status = psSpendSteps(machine, unpaid / PS_SCAN_BYTES_PER_STEP);
    unpaid %= PS_SCAN_BYTES_PER_STEP;
    if (status != PS_OK || byte < end) return status;
  }
}

// Makes a string object of the scratch buffer's first `length` bytes.
static int32_t finishString(PsMachine* machine, int32_t length, PsObject* token) {
  unsigned char* bytes = psNewString(machine, length);
  if (bytes == nullptr) return psAllocationStatus(machine);
  if (length > 0) std::memcpy(bytes, machine->scratch, size_t(length));
  *token = psMadeNow(machine, psString(bytes, length));
  return PS_OK;
}

static int32_t appendScratch(PsMachine* machine, int32_t* length, int32_t byte) {
  if (*length >= PS_STRING_LIMIT) return PS_STOP;  // limitcheck
  if (!reserveScratch(machine, *length + 1)) return psAllocationStatus(machine);
  machine->scratch[(*length)++] = (unsigned char)byte;
  return PS_OK;
}

// ( ... ): escapes, balanced parentheses, line ends as LF.
static int32_t scanLiteralString(PsMachine* machine, PsStream* stream, PsObject* token) {
  int32_t length = 0;
  int32_t depth = 1;
  int32_t status = PS_OK;
  int32_t taken = 0;
  while (status == PS_OK) {
    status = payByte(machine, &taken);
    if (status != PS_OK) return status;
    int32_t byte = psStreamGet(stream);
    if (byte < 0) return PS_STOP;  // syntaxerror: the string never ends
    if (byte == ')' && --depth == 0) break;
    if (byte == '(') depth++;
    if (byte == '\r') {
      if (psStreamPeek(stream) == '\n') psStreamGet(stream);
      byte = '\n';
    } else if (byte == '\\') {
      byte = psStreamGet(stream);
      switch (byte) {
        case 'n': byte = '\n'; break;
        case 'r': byte = '\r'; break;
        case 't': byte = '\t'; break;
        case 'b': byte = '\b'; break;
        case 'f': byte = '\f'; break;
        case '\r':
          if (psStreamPeek(stream) == '\n') psStreamGet(stream);
          byte = -2;
          break;
        case '\n': byte = -2; break;
        case -1: return PS_STOP;
        default:
          if (byte >= '0' && byte <= '7') {
            int32_t value = byte - '0';
            for (int32_t digits = 1; digits < 3; digits++) {
              int32_t next = psStreamPeek(stream);
              if (next < '0' || next > '7') break;
              value = value * 8 + (psStreamGet(stream) - '0');
            }
            byte = value & 0xFF;
          }
          break;
      }
      if (byte == -2) continue;
    }
    status = appendScratch(machine, &length, byte);
  }
  if (status != PS_OK) return status;
  return finishString(machine, length, token);
}

// < ... >: hexadecimal digits, white space ignored, an odd last digit padded.
static int32_t scanHexString(PsMachine* machine, PsStream* stream, PsObject* token) {
  int32_t length = 0;
  int32_t high = -1;
  int32_t status = PS_OK;
  int32_t taken = 0;
  while (status == PS_OK) {
    status = payByte(machine, &taken);
    if (status != PS_OK) return status;
    int32_t byte = psStreamGet(stream);
    if (byte == '>') break;
    if (byte < 0) return PS_STOP;
    if (isWhiteSpace(byte)) continue;
    int32_t digit = hexDigitValue(byte);
    if (digit < 0) return PS_STOP;
    if (high < 0) {
      high = digit;
    } else {
      status = appendScratch(machine, &length, high * 16 + digit);
      high = -1;
    }
  }
  if (status == PS_OK && high >= 0) status = appendScratch(machine, &length, high * 16);
  if (status != PS_OK) return status;
  return finishString(machine, length, token);
}

// <~ ... ~>: ASCII base-85, z for four zero bytes.
static int32_t scanAscii85String(PsMachine* machine, PsStream* stream, PsObject* token) {
  int32_t length = 0;
  uint32_t group = 0;
  int32_t count = 0;
  int32_t status = PS_OK;
  int32_t taken = 0;
  while (status == PS_OK) {
    status = payByte(machine, &taken);
    if (status != PS_OK) return status;
    int32_t byte = psStreamGet(stream);
    if (byte < 0) return PS_STOP;
    if (isWhiteSpace(byte)) continue;
    if (byte == '~') {
      if (psStreamGet(stream) != '>') return PS_STOP;
      break;
    }
    if (byte == 'z' && count == 0) {
      for (int32_t index = 0; index < 4 && status == PS_OK; index++) status = appendScratch(machine, &length, 0);
      continue;
    }
    if (byte < '!' || byte > 'u') return PS_STOP;
    uint64_t next = uint64_t(group) * 85 + uint64_t(byte - '!');
    if (next > 0xFFFFFFFFull) return PS_STOP;
    group = uint32_t(next);
    if (++count == 5) {
      for (int32_t shift = 24; shift >= 0 && status == PS_OK; shift -= 8)
        status = appendScratch(machine, &length, int32_t((group >> shift) & 0xFF));
      group = 0;
      count = 0;
    }
  }
  if (status == PS_OK && count == 1) return PS_STOP;
  if (status == PS_OK && count > 1) {
    for (int32_t pad = count; pad < 5; pad++) group = group * 85 + 84;
    for (int32_t index = 0; index < count - 1 && status == PS_OK; index++)
      status = appendScratch(machine, &length, int32_t((group >> (24 - 8 * index)) & 0xFF));
  }
  if (status != PS_OK) return status;
  return finishString(machine, length, token);
}

// Reads the digits of a decimal integer or real; false when `text` is no
// number in that syntax.
static bool parseDecimal(const char* text, int32_t length, PsObject* number) {
  int32_t index = 0;
  bool negative = false;
  bool anyDigit = false;
  bool isReal = false;
  double mantissa = 0;
  int32_t fractionDigits = 0;
  int32_t exponent = 0;
  if (index < length && (text[index] == '+' || text[index] == '-')) negative = text[index++] == '-';
  while (index < length && text[index] >= '0' && text[index] <= '9') {
    mantissa = mantissa * 10 + (text[index++] - '0');
    anyDigit = true;
  }
  if (index < length && text[index] == '.') {
    isReal = true;
    index++;
    while (index < length && text[index] >= '0' && text[index] <= '9') {
      mantissa = mantissa * 10 + (text[index++] - '0');
      fractionDigits++;
      anyDigit = true;
    }
  }
  if (!anyDigit) return false;
  if (index < length && (text[index] == 'e' || text[index] == 'E')) {
    bool negativeExponent = false;
    bool exponentDigit = false;
    isReal = true;
    index++;
    if (index < length && (text[index] == '+' || text[index] == '-')) negativeExponent = text[index++] == '-';
    while (index < length && text[index] >= '0' && text[index] <= '9') {
      if (exponent < 10000) exponent = exponent * 10 + (text[index] - '0');
      index++;
      exponentDigit = true;
    }
    if (!exponentDigit) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (index != length) return false;
  if (negative) mantissa = -mantissa;
  if (!isReal && mantissa >= -2147483648.0 && mantissa <= 2147483647.0) {
    *number = psInteger(int32_t(mantissa));
    return true;
  }
  int32_t scale = exponent - fractionDigits;
  double value = mantissa;
  if (scale > 400) scale = 400;
  if (scale < -400) scale = -400;
  for (; scale > 0; scale--) value *= 10;
  for (; scale < 0; scale++) value /= 10;
  *number = psReal(value);
  return true;
}

// base#digits with a base from 2 to 36.
static bool parseRadix(const char* text, int32_t length, PsObject* number) {
  int32_t index = 0;
  int32_t base = 0;
  uint32_t value = 0;
  while (index < length && text[index] >= '0' && text[index] <= '9' && base <= 36) base = base * 10 + (text[index++] - '0');
  if (index == 0 || index >= length || text[index] != '#' || base < 2 || base > 36) return false;
  index++;
  if (index >= length) return false;
  for (; index < length; index++) {
    int32_t byte = (unsigned char)text[index];
    int32_t digit = byte >= '0' && byte <= '9' ? byte - '0'
                    : byte >= 'a' && byte <= 'z' ? byte - 'a' + 10
                    : byte >= 'A' && byte <= 'Z' ? byte - 'A' + 10 : 99;
    if (digit >= base) return false;
    uint64_t next = uint64_t(value) * uint64_t(base) + uint64_t(digit);
    if (next > 0xFFFFFFFFull) return false;
    value = uint32_t(next);
  }
  *number = psInteger(int32_t(value));
  return true;
}

// The regular characters of a name or number, into the scratch buffer
// after the `start` bytes already there; *length counts them all. At most
// PS_NAME_LENGTH_LIMIT bytes are taken here, whatever `start` is.
static int32_t scanRegular(PsMachine* machine, PsStream* stream, int32_t start, int32_t* length) {
  *length = start;
  if (!reserveScratch(machine, start + PS_NAME_LENGTH_LIMIT + 1)) return psAllocationStatus(machine);
  while (true) {
    int32_t byte = psStreamPeek(stream);
    if (byte < 0 || BYTE_CLASSES.of[byte] != PS_REGULAR) break;
    if (*length - start >= PS_NAME_LENGTH_LIMIT) return PS_STOP;  // limitcheck
    machine->scratch[(*length)++] = (unsigned char)byte;
    stream->position++;  // the byte peeked at is in the buffer
  }
  takeTerminator(stream);
  return psSpendSteps(machine, (*length - start) / PS_SCAN_BYTES_PER_STEP);
}

static int32_t scanInner(PsMachine* machine, PsStream* stream, PsObject* token, bool* found, int32_t depth);

// Makes an executable array of the elements on the scan stack from `start` up.
static int32_t finishProcedure(PsMachine* machine, int32_t start, PsObject* token) {
  int32_t count = machine->scanCount - start;
  PsObject* elements = psNewArray(machine, count);
  if (elements == nullptr) return psAllocationStatus(machine);
  if (count > 0) std::memcpy(elements, machine->scanStack + start, sizeof(PsObject) * size_t(count));
  *token = psMadeNow(machine, psArray(elements, count, true));
  return PS_OK;
}

// { ... }: the elements go onto the scan stack until the closing brace.
static int32_t scanProcedure(PsMachine* machine, PsStream* stream, PsObject* token, int32_t depth) {
  int32_t start = machine->scanCount;
  int32_t status = PS_OK;
  if (depth >= PS_SCAN_DEPTH_LIMIT) return psRefuse(machine, REASON_LIMIT, "nested procedures");
  while (true) {
    PsObject element;
    bool found = false;
    status = skipWhite(machine, stream);
    if (status == PS_OK) status = psStep(machine);  // each element scanned
    if (status != PS_OK) break;
    int32_t byte = psStreamPeek(stream);
    if (byte < 0) {
      status = PS_STOP;  // syntaxerror: the file ends inside a procedure
      break;
    }
    if (byte == '}') {
      psStreamGet(stream);
      break;
    }
    status = scanInner(machine, stream, &element, &found, depth + 1);
    if (status != PS_OK) break;
    if (!found) {
      status = PS_STOP;
      break;
    }
    if (machine->scanCount >= PS_SCAN_STACK_LIMIT) {
      status = psRefuse(machine, REASON_LIMIT, "a procedure's length");
      break;
    }
    machine->scanStack[machine->scanCount++] = element;
  }
  if (status == PS_OK) status = finishProcedure(machine, start, token);
  machine->scanCount = start;
  return status;
}

// An executable name of the self-delimiting kind: [ ] << >>.
static int32_t scanDelimiterName(PsMachine* machine, const char* text, int32_t length, PsObject* token) {
  PsName* name = psIntern(machine, text, length);
  if (name == nullptr) return psAllocationStatus(machine);
  *token = psNameObject(name, true);
  return PS_OK;
}

// After '<': "<<" opens a dictionary, "<>" is the empty hexadecimal
// string, "<~" opens an ASCII85 string, and anything else a hexadecimal one.
static int32_t scanAfterLessThan(PsMachine* machine, PsStream* stream, PsObject* token) {
  int32_t next = psStreamPeek(stream);
  if (next == '<') {
    psStreamGet(stream);
    return scanDelimiterName(machine, "<<", 2, token);
  }
  if (next == '>') {
    psStreamGet(stream);
    return finishString(machine, 0, token);
  }
  if (next == '~') {
    psStreamGet(stream);
    return scanAscii85String(machine, stream, token);
  }
  return scanHexString(machine, stream, token);
}

// After '/': a literal name, or with "//" the value the immediate name has
// now (a program that names one not defined is refused).
static int32_t scanLiteralName(PsMachine* machine, PsStream* stream, PsObject* token) {
  bool immediate = psStreamPeek(stream) == '/';
  if (immediate) psStreamGet(stream);
  int32_t length = 0;
  int32_t status = scanRegular(machine, stream, 0, &length);
  if (status != PS_OK) return status;
  PsName* name = psIntern(machine, reinterpret_cast<const char*>(machine->scratch), length);
  if (name == nullptr) return psAllocationStatus(machine);
  *token = psNameObject(name, false);
  if (immediate) {
    PsObject* value = psLookup(machine, *token, nullptr);
    if (value == nullptr) return psRefuse(machine, REASON_UNKNOWN_NAME, name->text);  // an immediate name not defined
    *token = *value;
  }
  return PS_OK;
}

// A token of regular characters whose first byte, `first`, is taken
// already: a decimal or radix number when it reads as one, else an
// executable name.
static int32_t scanNumberOrName(PsMachine* machine, PsStream* stream, int32_t first, PsObject* token) {
  if (!reserveScratch(machine, 1)) return psAllocationStatus(machine);
  machine->scratch[0] = (unsigned char)first;
  int32_t length = 0;
  int32_t status = scanRegular(machine, stream, 1, &length);
  if (status != PS_OK) return status;
  if (length > PS_NAME_LENGTH_LIMIT) return PS_STOP;  // limitcheck
  const char* text = reinterpret_cast<const char*>(machine->scratch);
  if (parseDecimal(text, length, token) || parseRadix(text, length, token)) return PS_OK;
  PsName* name = psIntern(machine, text, length);
  if (name == nullptr) return psAllocationStatus(machine);
  *token = psNameObject(name, true);
  return PS_OK;
}

// The next token after white space and comments, by its first byte;
// *found is false at the end of the stream.
static int32_t scanInner(PsMachine* machine, PsStream* stream, PsObject* token, bool* found, int32_t depth) {
  *found = false;
  int32_t status = skipWhite(machine, stream);
  if (status != PS_OK) return status;
  int32_t byte = psStreamGet(stream);
  if (byte < 0) return stream->status < 0 ? psFail(machine, stream->status) : PS_OK;
  *found = true;
  switch (byte) {
    case '(': return scanLiteralString(machine, stream, token);
    case '{': return scanProcedure(machine, stream, token, depth);
    case ')':
    case '}': return PS_STOP;  // syntaxerror: a closing bracket never opened
    case '[': return scanDelimiterName(machine, "[", 1, token);
    case ']': return scanDelimiterName(machine, "]", 1, token);
    case '<': return scanAfterLessThan(machine, stream, token);
    case '>':
      if (psStreamGet(stream) != '>') return PS_STOP;
      return scanDelimiterName(machine, ">>", 2, token);
    case '/': return scanLiteralName(machine, stream, token);
    default: return scanNumberOrName(machine, stream, byte, token);
  }
}

int32_t psScanToken(PsMachine* machine, PsStream* stream, PsObject* token, bool* found) {
  return scanInner(machine, stream, token, found, 0);
}
