// The file operators: `currentfile` and the reads from it (readhexstring,
// readstring, readline, read), `filter`, and the output operators, which
// write nothing. Reads move data in blocks straight from the stream's
// buffer into the string.
#include <cstring>

#include "hex/characters.h"
#include "hex/hex_decode.h"
#include "interface/codes.h"
#include "interface/outcome_record.h"
#include "psimage/ascii_filters.h"
#include "psimage/decode_filter_table.h"
#include "psimage/ps_machine.h"
#include "psimage/ps_operator_tables.h"

void psNoteEncoding(PsMachine* machine, PsStream* stream, bool hexadecimal) {
  // A procedure that reads its image's data a few bytes a call notes the
  // same thing each time: a stream's filters never change.
  if (machine->encodingNoted && machine->dataStream == stream && machine->dataHexadecimal == int32_t(hexadecimal)) return;
  const char* names[8];
  int32_t count = 0;
  for (PsStream* level = stream; level != nullptr && count < 8; level = level->below) {
    if (level->encoding != nullptr) names[count++] = level->encoding;
  }
  char* out = machine->encoding;
  size_t left = sizeof machine->encoding;
  out[0] = '\0';
  auto append = [&](const char* text) {
    size_t length = std::strlen(text);
    if (length + 1 > left) return;
    std::memcpy(out, text, length + 1);
    out += length;
    left -= length;
  };
  if (hexadecimal) append("hexadecimal");
  for (int32_t index = count - 1; index >= 0; index--) {
    if (out != machine->encoding) append(" ");
    append(names[index]);
  }
  if (out == machine->encoding) append("binary");
  machine->dataStream = stream;
  machine->dataHexadecimal = hexadecimal ? 1 : 0;
  machine->encodingNoted = 1;
}

bool psProgramCut(PsMachine* machine) {
  for (PsStream* level = machine->dataStream; level != nullptr; level = level->below) {
    if (level->below == machine->file && level->readsAhead) return true;
  }
  return false;
}

int32_t psFinishData(PsMachine* machine) {
  unsigned char scratch[4096];
  PsStream* stream = machine->dataStream;
  // Reading the data to its end lets a filter hand back what it read ahead.
  while (stream != nullptr && stream->unusedInput != nullptr && stream->readsAhead && stream->status == 0) {
    // Every byte read is charged to the account's data as the filter delivers it.
    int32_t status = psStep(machine);
    if (status != PS_OK) return status;
    if (psStreamRead(stream, scratch, int32_t(sizeof scratch)) <= 0) break;
  }
  return PS_OK;
}

void psCloseFilters(PsMachine* machine) {
  for (PsStream* stream = machine->openedFilters; stream != nullptr; stream = stream->nextOpened)
    psStreamRelease(stream);
  machine->openedFilters = nullptr;
}

// Strings shorter than this are read digit by digit.
constexpr int32_t PS_SHORT_HEX_STRING = 32;

static int32_t opCurrentfile(PsMachine* m) {
  PsObject file = {};
  file.type = PS_FILE;
  file.value.stream = m->runningFile;
  return psPush(m, file);
}

static inline int32_t fileAndString(PsMachine* m, PsStream** stream, PsObject* text) {
  if (!psHave(m, 2) || psTop(m, 1)->type != PS_FILE || psTop(m, 0)->type != PS_STRING) return psError(m);
  *stream = psTop(m, 1)->value.stream;
  *text = *psTop(m, 0);
  return PS_OK;
}

// Replaces the file and string operands by the filled part and a flag.
static inline int32_t finishRead(PsMachine* m, const PsObject& text, int32_t filled, bool complete) {
  psPop(m, 1);
  *psTop(m, 0) = psString(text.value.bytes, filled);
  return psPush(m, psBoolean(complete));
}

static int32_t opReadhexstring(PsMachine* m) {
  PsStream* stream = nullptr;
  PsObject text;
  int32_t status = fileAndString(m, &stream, &text);
  if (status != PS_OK) return status;
  // Procedures that read a few bytes a call read from the same stream each
  // time: the call is only made when psNoteEncoding has something to note.
  if (!m->encodingNoted || m->dataStream != stream || m->dataHexadecimal != 1) psNoteEncoding(m, stream, true);
  int32_t filled = 0;
  int32_t pendingDigit = HEX_NO_PENDING_DIGIT;
  // A few bytes a call (procedures that decode runs read a byte or three
  // at a time) cost less digit by digit than through the block decoder's
  // set-up. The buffer's position is kept in a local while the digits are
  // taken: the string's bytes could otherwise be the stream's, for all the
  // compiler knows, and every byte stored would reload it.
  while (filled < text.length && text.length < PS_SHORT_HEX_STRING) {
    if (stream->position >= stream->available && psStreamFill(stream) <= 0) break;
    const unsigned char* buffer = stream->buffer;
    int32_t position = stream->position, available = stream->available;
    while (position < available && filled < text.length) {
      int32_t digit = hexDigitValue(buffer[position++]);
      if (digit < 0) continue;
      if (pendingDigit < 0) {
        pendingDigit = digit;
      } else {
        text.value.bytes[filled++] = (unsigned char)((pendingDigit << 4) | digit);
        pendingDigit = HEX_NO_PENDING_DIGIT;
      }
    }
    stream->position = position;
  }
  // Whole blocks of the stream's buffer go through the block decoder, which
  // skips every byte that is not a digit, as readhexstring does, and stops
  // right after the digit that fills the string.
  while (filled < text.length) {
    if (stream->position >= stream->available && psStreamFill(stream) <= 0) break;
    HexDecodeProgress progress = hexDecode(stream->buffer + stream->position, stream->available - stream->position,
                                           text.value.bytes + filled, text.length - filled, &pendingDigit);
    stream->position += progress.consumed;
    filled += progress.produced;
  }
  if (stream->status < 0) return psFail(m, stream->status);
  psStreamReleaseIfDrained(stream);
  return finishRead(m, text, filled, filled == text.length);
}

static int32_t opReadstring(PsMachine* m) {
  PsStream* stream = nullptr;
  PsObject text;
  int32_t status = fileAndString(m, &stream, &text);
  if (status != PS_OK) return status;
  psNoteEncoding(m, stream, false);
  int32_t filled = text.length > 0 ? psStreamRead(stream, text.value.bytes, text.length) : 0;
  if (filled < 0) return psFail(m, filled);
  psStreamReleaseIfDrained(stream);
  return finishRead(m, text, filled, filled == text.length);
}

static int32_t opReadline(PsMachine* m) {
  PsStream* stream = nullptr;
  PsObject text;
  int32_t status = fileAndString(m, &stream, &text);
  if (status != PS_OK) return status;
  int32_t filled = 0;
  bool lineEnded = false;
  while (!lineEnded) {
    int32_t byte = psStreamGet(stream);
    if (byte < 0) break;
    if (byte == '\n') {
      lineEnded = true;
    } else if (byte == '\r') {
      if (psStreamPeek(stream) == '\n') psStreamGet(stream);
      lineEnded = true;
    } else {
      if (filled >= text.length) return psError(m);  // rangecheck: the line is longer than the string
      text.value.bytes[filled++] = (unsigned char)byte;
    }
  }
  if (stream->status < 0) return psFail(m, stream->status);
  return finishRead(m, text, filled, lineEnded);
}

static int32_t opRead(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_FILE) return psError(m);
  int32_t byte = psStreamGet(psTop(m, 0)->value.stream);
  if (byte < 0) {
    *psTop(m, 0) = psBoolean(false);
    return PS_OK;
  }
  *psTop(m, 0) = psInteger(byte);
  return psPush(m, psBoolean(true));
}

static int32_t opClosefile(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_FILE) return psError(m);
  PsStream* stream = psTop(m, 0)->value.stream;
  // Closing the program's own file ends the program; a filter just ends.
  if (stream == m->file) return PS_DONE;
  psStreamClose(stream);
  psPop(m, 1);
  return PS_OK;
}
static int32_t opFlushfile(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_FILE) return psError(m);
  PsStream* stream = psTop(m, 0)->value.stream;
  if (stream == m->file) return PS_DONE;  // the rest of the program is skipped
  while (psStreamFill(stream) > 0) {
    int32_t status = psStep(m);
    if (status != PS_OK) return status;
  }
  // Damaged data met on the way (an ASCII85 lone final digit) is an error,
  // as in Ghostscript (ioerror), not a clean end.
  if (stream->status < 0) return psError(m);
  psPop(m, 1);
  return PS_OK;
}
// `status` of a file: open or not. Of a string it asks the file system,
// which a program here cannot reach.
static int32_t opStatus(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_FILE) return psRefuse(m, REASON_UNSUPPORTED, "status of a file by name");
  PsStream* stream = psTop(m, 0)->value.stream;
  *psTop(m, 0) = psBoolean(!stream->closed);
  return PS_OK;
}
static int32_t opBytesavailable(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_FILE) return psError(m);
  *psTop(m, 0) = psInteger(-1);
  return PS_OK;
}

// ---- filter ------------------------------------------------------------------

static int32_t integerEntry(PsMachine* m, PsDictionary* dictionary, const char* key, int32_t fallback) {
  if (dictionary == nullptr) return fallback;
  PsObject* value = psDictionaryFindText(m, dictionary, key);
  int32_t number = fallback;
  if (value != nullptr && value->type == PS_BOOLEAN) return value->value.integer;
  if (value != nullptr && psGetInteger(*value, &number)) return number;
  return fallback;
}

static void fillParameters(PsMachine* m, PsDictionary* dictionary, const DecodeFilterRow* row,
                           FilterParameters* parameters) {
  parameters->predictor = integerEntry(m, dictionary, "Predictor", 1);
  parameters->colors = integerEntry(m, dictionary, "Colors", 1);
  parameters->bitsPerComponent = integerEntry(m, dictionary, "BitsPerComponent", 8);
  parameters->columns = integerEntry(m, dictionary, "Columns", row->columnsDefault);
  parameters->earlyChange = integerEntry(m, dictionary, "EarlyChange", 1);
  parameters->k = integerEntry(m, dictionary, "K", 0);
  parameters->encodedByteAlign = integerEntry(m, dictionary, "EncodedByteAlign", 0);
  parameters->blackIs1 = integerEntry(m, dictionary, "BlackIs1", 0);
  parameters->endOfBlock = integerEntry(m, dictionary, "EndOfBlock", 1);
  parameters->endOfLine = integerEntry(m, dictionary, "EndOfLine", 0);
  parameters->rows = integerEntry(m, dictionary, "Rows", 0);
  parameters->colorTransform = integerEntry(m, dictionary, "ColorTransform", -1);
  // What the filter delivers is charged to the account by its stream; it
  // can never deliver more than the account has left now.
  parameters->outputBudget = m->budget.imageDataLeft;
  parameters->account = &m->budget;
}

// A new stream over `decoded`, reading from `below`. Its buffer is taken
// from the account at its first read and given back after its end.
static PsStream* newFilterStream(PsMachine* m, PsStream* below, const char* name, PsFilterClose close) {
  PsStream* stream = static_cast<PsStream*>(psAllocate(m, int32_t(sizeof(PsStream))));
  if (stream == nullptr) return nullptr;
  stream->account = &m->budget;
  stream->filter = 1;
  stream->below = below;
  stream->encoding = name;
  stream->close = close;
  return stream;
}

// What `filter` takes from the operand stack above its source: the
// filter's row (none for SubFileDecode, which reads a count and an end
// string), its parameters, and how many operands they are.
struct FilterOperands {
  bool subFile;
  const DecodeFilterRow* row;  // null for SubFileDecode
  PsDictionary* parameters;    // null: the defaults
  int32_t subFileCount;
  PsObject subFileString;
  int32_t used;  // the operands above the source, the name included
};

// Chooses the row of the filter named on top of the stack. Returns a
// PsStatus: an error without a name, a refusal for a filter this module
// does not have.
static int32_t chooseFilterRow(PsMachine* m, FilterOperands* operands) {
  if (!psHave(m, 2) || psTop(m, 0)->type != PS_NAME) return psError(m);
  const char* name = psTop(m, 0)->value.name->text;
  operands->subFile = std::strcmp(name, "SubFileDecode") == 0;
  operands->row = operands->subFile ? nullptr : findDecodeFilter(name);
  if (!operands->subFile && operands->row == nullptr)
    return psRefuse(m, REASON_UNSUPPORTED, "a filter this module does not have");
  return PS_OK;
}

// Reads what lies between the source and the name: SubFileDecode's count
// and end string, or a parameter dictionary (which gives SubFileDecode
// both as EODCount and EODString), or nothing.
static void readFilterParameters(PsMachine* m, FilterOperands* operands) {
  operands->used = 1;
  operands->parameters = nullptr;
  operands->subFileCount = 0;
  operands->subFileString = psString(nullptr, 0);
  if (operands->subFile && psHave(m, 4) && psTop(m, 1)->type == PS_STRING && psTop(m, 2)->type == PS_INTEGER) {
    operands->subFileString = *psTop(m, 1);
    operands->subFileCount = psTop(m, 2)->value.integer;
    operands->used = 3;
  } else if (psTop(m, 1)->type == PS_DICTIONARY) {
    operands->parameters = psTop(m, 1)->value.dictionary;
    operands->used = 2;
    if (operands->subFile) {
      operands->subFileCount = integerEntry(m, operands->parameters, "EODCount", 0);
      PsObject* text = psDictionaryFindText(m, operands->parameters, "EODString");
      if (text != nullptr && text->type == PS_STRING) operands->subFileString = *text;
    }
  }
}

// The stream a filter reads: a file's own, or a new one over a string's
// bytes. A procedure as the source is refused.
static int32_t filterSource(PsMachine* m, const PsObject& source, PsStream** below) {
  if (source.type == PS_FILE) {
    *below = source.value.stream;
    return PS_OK;
  }
  if (source.type != PS_STRING) return psRefuse(m, REASON_UNSUPPORTED, "a procedure as a filter's source");
  PsStream* stream = static_cast<PsStream*>(psAllocate(m, int32_t(sizeof(PsStream))));
  if (stream == nullptr) return psAllocationStatus(m);
  psStreamOverBytes(stream, source.value.bytes, source.length);
  stream->account = &m->budget;
  *below = stream;
  return PS_OK;
}

// Opens the chosen filter over `below` in a new stream, *opened. Returns a
// PsStatus: out of memory fails the evaluation, parameters the filter
// does not take are an error.
static int32_t openFilter(PsMachine* m, const FilterOperands& operands, PsStream* below, PsStream** opened) {
  const DecodeFilterRow* row = operands.row;
  PsStream* stream = newFilterStream(m, below, operands.subFile ? "SubFileDecode" : row->name,
                                     operands.subFile ? subFileDecodeClose : row->close);
  if (stream == nullptr) return psAllocationStatus(m);
  stream->readsAhead = operands.subFile ? 0 : row->readsAhead;
  stream->unusedInput = operands.subFile ? nullptr : row->unusedInput;
  ByteSource belowSource = psStreamAsSource(below);
  int32_t result = RES_SUCCESS;
  if (operands.subFile) {
    result = subFileDecodeOpen(&belowSource, operands.subFileCount, operands.subFileString.value.bytes,
                               operands.subFileString.length, &stream->source);
  } else {
    FilterParameters values;
    fillParameters(m, operands.parameters, row, &values);
    result = row->open(&belowSource, &values, &stream->source);
  }
  if (result == ERR_NO_MEMORY) return psFail(m, ERR_NO_MEMORY);
  if (result != RES_SUCCESS) return psError(m);
  *opened = stream;
  return PS_OK;
}

// source [parameters] /Name filter, and for SubFileDecode
// source count string /SubFileDecode filter (or a dictionary with them):
// the new filter's file, which the evaluation closes at its end.
static int32_t opFilter(PsMachine* m) {
  FilterOperands operands;
  int32_t status = chooseFilterRow(m, &operands);
  if (status != PS_OK) return status;
  readFilterParameters(m, &operands);
  if (!psHave(m, operands.used + 1)) return psError(m);
  PsStream* below = nullptr;
  status = filterSource(m, *psTop(m, operands.used), &below);
  if (status != PS_OK) return status;
  PsStream* stream = nullptr;
  status = openFilter(m, operands, below, &stream);
  if (status != PS_OK) return status;
  stream->nextOpened = m->openedFilters;
  m->openedFilters = stream;
  psPop(m, operands.used + 1);
  PsObject file = {};
  file.type = PS_FILE;
  file.value.stream = stream;
  return psPush(m, file);
}

// Output goes nowhere: the operands are taken and nothing is written.
static int32_t opPopOne(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  psPop(m, 1);
  return PS_OK;
}
static int32_t opNothing(PsMachine* m) { return PS_OK; }

const PsOperatorEntry PS_FILE_OPERATORS[] = {
    {"currentfile", opCurrentfile}, {"readhexstring", opReadhexstring}, {"readstring", opReadstring},
    {"readline", opReadline}, {"read", opRead}, {"closefile", opClosefile}, {"flushfile", opFlushfile},
    {"bytesavailable", opBytesavailable}, {"status", opStatus}, {"filter", opFilter},
    {"print", opPopOne}, {"=", opPopOne}, {"==", opPopOne}, {"pstack", opNothing}, {"stack", opNothing},
};
const int32_t PS_FILE_OPERATOR_COUNT = int32_t(sizeof PS_FILE_OPERATORS / sizeof PS_FILE_OPERATORS[0]);
