// LZWDecode: the variable-length LZW of PostScript and TIFF. Codes are
// packed most significant bit first and start 9 bits wide; code 256 clears
// the table, 257 ends the data, new strings take codes from 258 up to 4095.
// The width grows to 10, 11 and 12 bits when the next free code reaches
// 512, 1024 and 2048, or one code earlier with EarlyChange 1 (the default,
// and what TIFF writers do). A full table stays as it is until a clear.
#include <cstring>

#include "interface/codes.h"
#include "psimage/ps_budget.h"
#include "psimage/filters/decode_filters.h"
#include "psimage/filters/filter_input.h"
#include "psimage/filters/filter_output.h"
#include "psimage/filters/filter_shell.h"
#include "psimage/filters/predictor.h"

namespace {

constexpr int32_t LZW_CLEAR = 256;
constexpr int32_t LZW_END = 257;
constexpr int32_t LZW_FIRST_FREE = 258;
constexpr int32_t LZW_TABLE_SIZE = 4096;
constexpr int32_t LZW_MIN_WIDTH = 9;
constexpr int32_t LZW_MAX_WIDTH = 12;

// One string of the table: the string of `prefix` followed by `suffix`.
struct LzwEntry {
  uint16_t prefix;
  uint16_t length;      // bytes of the whole string, 1 to 4096
  unsigned char suffix;
  unsigned char first;  // the string's first byte
};

struct LzwFilter {
  FilterInput input;
  FilterOutput output;
  Predictor predictor;
  int32_t usesPredictor;
  int32_t earlyChange;
  uint32_t bits;            // code bits read but not used, in the low bitCount bits
  int32_t bitCount;
  int32_t codeWidth;
  int32_t nextCode;         // the code the next new string takes
  int32_t previousCode;     // the code before, -1 right after a clear
  int32_t ended;            // end code seen or the data ran out
  int32_t deferredResult;   // a failure met after some bytes were delivered, answered next
  int32_t pendingStart;     // bytes of `pending` still to deliver: [pendingStart, LZW_TABLE_SIZE)
  LzwEntry table[LZW_TABLE_SIZE];
  unsigned char pending[LZW_TABLE_SIZE];  // the tail of a string that did not fit the reader's buffer
};

void resetTable(LzwFilter* filter) {
  filter->nextCode = LZW_FIRST_FREE;
  filter->codeWidth = LZW_MIN_WIDTH;
  filter->previousCode = -1;
}

// Width of the codes that follow, from the next free code.
int32_t widthFor(int32_t nextCode, int32_t earlyChange) {
  int32_t reach = nextCode + earlyChange;
  return reach >= 2048 ? LZW_MAX_WIDTH : reach >= 1024 ? 11 : reach >= 512 ? 10 : LZW_MIN_WIDTH;
}

// Writes the `length` bytes of the string of `code` ending just before
// `end` (walking the prefixes backwards); `end` has room for them.
inline void writeString(const LzwEntry* table, int32_t code, int32_t length, unsigned char* end) {
  unsigned char* start = end - length;
  do {
    const LzwEntry* entry = &table[code];
    *--end = entry->suffix;
    code = entry->prefix;
  } while (end > start);
}

// The state lzwProduce works on, in locals: `out` is a byte pointer, so
// every byte stored could be one of the filter's fields for all the
// compiler knows, and each field would be read again after it.
struct LzwRegisters {
  uint32_t bits;
  int32_t bitCount;
  int32_t codeWidth;
  int32_t nextCode;
  int32_t previousCode;
  const unsigned char* block;
  int32_t position;
  int32_t length;
};

void loadRegisters(const LzwFilter* filter, LzwRegisters* r) {
  r->bits = filter->bits;
  r->bitCount = filter->bitCount;
  r->codeWidth = filter->codeWidth;
  r->nextCode = filter->nextCode;
  r->previousCode = filter->previousCode;
  r->block = filter->input.block;
  r->position = filter->input.position;
  r->length = filter->input.length;
}

void storeRegisters(LzwFilter* filter, const LzwRegisters* r) {
  filter->bits = r->bits;
  filter->bitCount = r->bitCount;
  filter->codeWidth = r->codeWidth;
  filter->nextCode = r->nextCode;
  filter->previousCode = r->previousCode;
  filter->input.position = r->position;
}

// Reads the next code; answers it, -1 when the data ran out first, or a
// failure of the source below. Bytes left in the block are taken without
// a call: a code is at most two of them, and codes are most of the work on
// data that compresses little.
inline int32_t readCode(LzwFilter* filter, LzwRegisters* r) {
  while (r->bitCount < r->codeWidth) {
    if (r->position >= r->length) {
      filter->input.position = r->position;
      int32_t available = filterInputFill(&filter->input);
      r->block = filter->input.block;
      r->position = filter->input.position;
      r->length = filter->input.length;
      if (available <= 0) return available < 0 ? available : -1;
    }
    r->bits = (r->bits << 8) | r->block[r->position++];
    r->bitCount += 8;
  }
  r->bitCount -= r->codeWidth;
  return int32_t((r->bits >> r->bitCount) & ((1u << r->codeWidth) - 1u));
}

// The next free code at which the codes grow a bit wider; the end of the
// table once they are 12 bits wide.
int32_t growthPoint(int32_t codeWidth, int32_t earlyChange) {
  return codeWidth < LZW_MAX_WIDTH ? (1 << codeWidth) - earlyChange : LZW_TABLE_SIZE;
}

// Makes `added` the string of `previousCode` followed by `last`.
inline void addString(LzwEntry* table, LzwEntry* added, int32_t previousCode, int32_t last) {
  const LzwEntry* previous = &table[previousCode];
  added->prefix = uint16_t(previousCode);
  added->length = uint16_t(previous->length + 1);
  added->first = previous->first;
  added->suffix = uint8_t(last);
}

// Decodes, from `produced` on, the codes that need no care: a string the
// table holds that fits the rest of `out`, after one that set the previous
// code, with two bytes left in the block whenever more bits are needed.
// Stops before the first code of any other kind (a clear, the end, the
// string being made, a code beyond the table, a string that does not fit)
// and leaves it and the block's end to lzwProduce's careful path. Answers
// the new count of bytes in `out`; the reader's state is then what the
// careful path would have left after the same codes, under 8 bits held.
int32_t decodePlainCodes(LzwEntry* table, int32_t earlyChange, LzwRegisters* r, unsigned char* out, int32_t produced,
                         int32_t capacity) {
  // Pointers rather than counts and offsets: i386 has few registers, and
  // every value kept in one saves a load and a store a code. The next free
  // code is `added`, the entry it will take.
  unsigned char* put = out + produced;
  unsigned char* const outEnd = out + capacity;
  const unsigned char* in = r->block + r->position;
  const unsigned char* const inLast = r->block + r->length - 1;
  uint32_t bits = r->bits;
  int32_t bitCount = r->bitCount;
  int32_t codeWidth = r->codeWidth;
  uint32_t codeMask = (1u << codeWidth) - 1u;
  const LzwEntry* const tableEnd = table + LZW_TABLE_SIZE;
  LzwEntry* added = table + r->nextCode;
  const LzwEntry* growAt = table + growthPoint(codeWidth, earlyChange);
  int32_t previousCode = r->previousCode;
  int32_t heldBytes;
  if (previousCode < 0 || bitCount >= 8) goto cleanup;
  while (put < outEnd) {
    // Fewer bits held than the code needs (under 12): two bytes more make
    // at least 16, at most 27.
    bitCount -= codeWidth;
    if (bitCount < 0) {
      if (in >= inLast) {
        bitCount += codeWidth;
        break;
      }
      bits = (bits << 16) | (uint32_t(in[0]) << 8) | uint32_t(in[1]);
      in += 2;
      bitCount += 16;
    }
    int32_t code = int32_t((bits >> bitCount) & codeMask);
    if (code < LZW_CLEAR) {
      // A single byte: its string is the byte itself.
      if (added < tableEnd) {
        addString(table, added, previousCode, code);
        if (++added == growAt && codeWidth < LZW_MAX_WIDTH) {
          codeWidth += 1;
          codeMask = (1u << codeWidth) - 1u;
          growAt = table + growthPoint(codeWidth, earlyChange);
        }
      }
      *put++ = uint8_t(code);
    } else {
      const LzwEntry* entry = &table[code];
      int32_t stringLength = entry->length;
      if (entry >= added || code <= LZW_END || stringLength > outEnd - put) {
        bitCount += codeWidth;  // the careful path reads this code again
        break;
      }
      if (added < tableEnd) {
        addString(table, added, previousCode, entry->first);
        if (++added == growAt && codeWidth < LZW_MAX_WIDTH) {
          codeWidth += 1;
          codeMask = (1u << codeWidth) - 1u;
          growAt = table + growthPoint(codeWidth, earlyChange);
        }
      }
      put += stringLength;
      writeString(table, code, stringLength, put);
    }
    previousCode = code;
  }
  // Whole bytes held go back to the block: they were all taken from it in
  // this loop, since fewer than 8 bits were held when it began.
  heldBytes = bitCount >> 3;
  in -= heldBytes;
  bitCount -= 8 * heldBytes;
  r->bits = heldBytes < 4 ? bits >> (8 * heldBytes) : 0;
  r->bitCount = bitCount;
  r->codeWidth = codeWidth;
  r->nextCode = int32_t(added - table);
  r->previousCode = previousCode;
  r->position = int32_t(in - r->block);
  produced = int32_t(put - out);
cleanup:
  return produced;
}

// Decodes codes into `out` until it is full, the data ends or fails.
int32_t lzwProduce(void* context, unsigned char* out, int32_t capacity) {
  LzwFilter* filter = static_cast<LzwFilter*>(context);
  LzwEntry* table = filter->table;
  LzwRegisters r;
  int32_t produced = 0;
  int32_t failure = 0;
  loadRegisters(filter, &r);
  if (filter->deferredResult < 0) {
    failure = filter->deferredResult;
    goto cleanup;
  }
  while (produced < capacity) {
    int32_t code;
    int32_t length;
    if (filter->pendingStart < LZW_TABLE_SIZE) {
      int32_t count = LZW_TABLE_SIZE - filter->pendingStart;
      if (count > capacity - produced) count = capacity - produced;
      std::memcpy(out + produced, filter->pending + filter->pendingStart, size_t(count));
      filter->pendingStart += count;
      produced += count;
      continue;
    }
    if (filter->ended) break;
    produced = decodePlainCodes(table, filter->earlyChange, &r, out, produced, capacity);
    if (produced >= capacity) break;
    code = readCode(filter, &r);
    if (code == -1 || code == LZW_END) {
      filter->ended = 1;  // a missing end code is taken as the end
      break;
    }
    if (code < 0) {
      failure = code;
      break;
    }
    if (code == LZW_CLEAR) {
      r.nextCode = LZW_FIRST_FREE;
      r.codeWidth = LZW_MIN_WIDTH;
      r.previousCode = -1;
      continue;
    }
    if (code > r.nextCode || (code == r.nextCode && r.previousCode < 0)) {
      failure = ERR_FORMAT;  // a code the table does not hold yet
      break;
    }
    if (r.previousCode >= 0 && r.nextCode < LZW_TABLE_SIZE) {
      // The new string is the previous one and the first byte of this one;
      // for a code that names the new string itself, that byte is the
      // previous string's first.
      const LzwEntry* previous = &table[r.previousCode];
      LzwEntry* added = &table[r.nextCode];
      added->prefix = uint16_t(r.previousCode);
      added->length = uint16_t(previous->length + 1);
      added->first = previous->first;
      added->suffix = code == r.nextCode ? previous->first : table[code].first;
      r.nextCode += 1;
      r.codeWidth = widthFor(r.nextCode, filter->earlyChange);
    }
    r.previousCode = code;
    length = table[code].length;
    if (length == 1) {
      out[produced++] = table[code].suffix;
    } else if (length <= capacity - produced) {
      writeString(table, code, length, out + produced + length);
      produced += length;
    } else {
      writeString(table, code, length, filter->pending + LZW_TABLE_SIZE);
      filter->pendingStart = LZW_TABLE_SIZE - length;
    }
  }
cleanup:
  storeRegisters(filter, &r);
  if (failure < 0 && produced > 0) {
    filter->deferredResult = failure;
    failure = 0;
  }
  return failure < 0 ? failure : produced;
}

int32_t lzwProduceAll(void* context, unsigned char* out, int32_t capacity) {
  LzwFilter* filter = static_cast<LzwFilter*>(context);
  return predictorReadIfUsed(&filter->predictor, filter->usesPredictor, lzwProduce, filter, out, capacity);
}

int32_t lzwRead(void* context, unsigned char* out, int32_t capacity) {
  LzwFilter* filter = static_cast<LzwFilter*>(context);
  return filterOutputRead(&filter->output, lzwProduceAll, filter, out, capacity);
}

void lzwRelease(void* context) {
  LzwFilter* filter = static_cast<LzwFilter*>(context);
  if (filter != nullptr) {
    predictorEnd(&filter->predictor);
    filterInputClose(&filter->input);
    psBudgetFree(filter);
  }
}

}  // namespace

int32_t lzwDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded) {
  int32_t result = RES_SUCCESS;
  LzwFilter* filter = nullptr;
  Predictor predictor;
  filterShellClear(decoded);
  if (below == nullptr || parameters == nullptr || decoded == nullptr ||
      (parameters->earlyChange != 0 && parameters->earlyChange != 1)) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  result = predictorStartIfWanted(&predictor, parameters);
  if (result != RES_SUCCESS) goto cleanup;
  filter = static_cast<LzwFilter*>(filterShellAllocate(parameters, int32_t(sizeof(LzwFilter))));
  if (filter == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  filter->predictor = predictor;
  filter->usesPredictor = predictorWanted(parameters);
  filter->earlyChange = parameters->earlyChange;
  filter->pendingStart = LZW_TABLE_SIZE;
  for (int32_t code = 0; code < 256; code++) {
    filter->table[code].prefix = 0;
    filter->table[code].length = 1;
    filter->table[code].suffix = uint8_t(code);
    filter->table[code].first = uint8_t(code);
  }
  resetTable(filter);
  result = filterShellStart(&filter->input, &filter->output, below, parameters);
  if (result != RES_SUCCESS) goto cleanup;
  decoded->read = lzwRead;
  decoded->context = filter;
cleanup:
  if (result != RES_SUCCESS) lzwRelease(filter);
  return result;
}

// The bits left after the end code finish the byte they are in.
int32_t lzwDecodeUnusedInput(const ByteSource* decoded, unsigned char* out, int32_t capacity) {
  const LzwFilter* filter = decoded != nullptr ? static_cast<const LzwFilter*>(decoded->context) : nullptr;
  int32_t result = ERR_FORMAT;
  if (filter != nullptr && filter->output.status == 0 && filter->ended)
    result = filterInputUnused(&filter->input, nullptr, 0, out, capacity);
  return result;
}

void lzwDecodeClose(ByteSource* decoded) { filterShellClose(decoded, lzwRelease); }
