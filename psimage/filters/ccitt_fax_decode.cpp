// CCITTFaxDecode: ITU-T T.4 (Group 3, one- and two-dimensional) and T.6
// (Group 4) fax data, a row at a time.
//
// K < 0 is pure two-dimensional coding, K = 0 pure one-dimensional, K > 0
// mixed: a tag bit after each end of line code says how the next row is
// coded (1: one-dimensional); rows without an end of line take turns, one
// one-dimensional row and K - 1 two-dimensional ones. End of
// line codes are accepted before any row, with fill zeros in front of them;
// two in a row (the end of a Group 4 block, or the return to control of
// Group 3) end the data when EndOfBlock is true. With EncodedByteAlign each
// row starts on a byte boundary (with EndOfLine, for any K, the fill before
// each end of line code already does that). Rows stops the data after that
// many rows when above 0. Rows are delivered packed, a byte boundary at the
// end of each, 0 for black unless BlackIs1.
//
// A row is decoded into its changing elements: the positions where the
// colour changes, white to black at even indexes. Two-dimensional coding
// describes a row by the changing elements of the row above (the reference
// row; an imaginary white row above the first).
//
// Bounds: Columns is at most FAX_MAX_COLUMNS; the changing-element arrays
// grow with the changes the data actually codes; and since a row can cost a
// single bit, the output is charged against the input: at most
// FAX_OUTPUT_BASE bytes plus FAX_OUTPUT_PER_INPUT_BYTE for each byte taken.
#include <cstring>

#include "interface/codes.h"
#include "psimage/ps_budget.h"
#include "psimage/filters/ccitt_fax_codes.h"
#include "psimage/filters/decode_filters.h"
#include "psimage/filters/filter_input.h"
#include "psimage/filters/filter_output.h"
#include "psimage/filters/filter_shell.h"

namespace {

constexpr int32_t FAX_MAX_COLUMNS = 1 << 20;
constexpr int64_t FAX_OUTPUT_BASE = int64_t(4) << 20;
constexpr int64_t FAX_OUTPUT_PER_INPUT_BYTE = 8192;
constexpr int32_t FAX_FIRST_CHANGES = 256;
constexpr int32_t FAX_SENTINELS = 3;  // entries at `columns` after the last change of a reference row

// End of line codes in the return to control that ends Group 3 data.
constexpr int32_t FAX_RETURN_TO_CONTROL_EOLS = 6;

constexpr int32_t FAX_ROW_DONE = 1;
constexpr int32_t FAX_ROW_END_OF_DATA = 0;  // no further row: end of the data

struct FaxFilter {
  FilterInput input;
  FilterOutput output;
  int32_t k;
  int32_t byteAlign;
  int32_t blackIs1;
  int32_t endOfBlock;
  int32_t endOfLine;
  int32_t columns;
  int32_t rows;             // 0: unknown
  int32_t rowBytes;
  int32_t rowsDecoded;
  int64_t bytesDecoded;     // of all rows so far, for the charge against the input
  uint64_t bits;            // unused data bits, in the low bitCount bits
  int32_t bitCount;
  int32_t ended;
  int32_t* reference;       // changing elements of the row above, then sentinels
  int32_t referenceCount;
  int32_t* coding;          // changing elements of the row being decoded
  int32_t codingCount;
  int32_t changeCapacity;   // entries allocated in each of the two arrays
  unsigned char* row;       // the decoded row, rowBytes
  int32_t rowDelivered;     // bytes of `row` handed out; rowBytes when none is pending
  FaxLookup whiteRuns[1 << FAX_RUN_LOOKUP_BITS];
  FaxLookup blackRuns[1 << FAX_RUN_LOOKUP_BITS];
  FaxLookup modes[1 << FAX_MODE_LOOKUP_BITS];
};

// Keeps at least 57 bits ready while the data lasts. Returns the bits
// ready, or a failure of the source below.
int32_t fillBits(FaxFilter* filter) {
  int32_t result = 0;
  while (filter->bitCount <= 56) {
    int32_t available = filterInputFill(&filter->input);
    if (available < 0) {
      result = available;
      goto cleanup;
    }
    if (available == 0) break;
    filter->bits = (filter->bits << 8) | filter->input.block[filter->input.position++];
    filter->bitCount += 8;
  }
  result = filter->bitCount;
cleanup:
  return result;
}

// The next `count` bits (at most 16) without taking them; past the end of
// the data they read as zeros.
uint32_t peekBits(const FaxFilter* filter, int32_t count) {
  uint64_t value = filter->bitCount >= count ? filter->bits >> (filter->bitCount - count)
                                             : filter->bits << (count - filter->bitCount);
  return uint32_t(value & ((uint64_t(1) << count) - 1));
}

void takeBits(FaxFilter* filter, int32_t count) { filter->bitCount -= count; }

// Decodes one code word through `lookup`. Returns its meaning, or through
// `failure` ERR_FORMAT for bits that begin no code word, FAX_ROW_END_OF_DATA
// when the data ends inside the code, or a failure below.
int32_t readCode(FaxFilter* filter, const FaxLookup* lookup, int32_t lookupBits, int32_t* failure) {
  int32_t meaning = 0;
  int32_t ready = fillBits(filter);
  const FaxLookup* entry;
  if (ready < 0) {
    *failure = ready;
    goto cleanup;
  }
  entry = &lookup[peekBits(filter, lookupBits)];
  if (entry->length == 0 || entry->length > ready) {
    // Bits that begin no code word are corrupt, unless the data ended
    // inside them: then the row was cut short.
    *failure = entry->length == 0 && ready >= lookupBits ? ERR_FORMAT : FAX_ROW_END_OF_DATA;
    goto cleanup;
  }
  takeBits(filter, entry->length);
  meaning = entry->meaning;
cleanup:
  return meaning;
}

// One run of `isBlack` colour: make-up codes, then a terminating code.
int32_t readRun(FaxFilter* filter, int32_t isBlack, int32_t* failure) {
  const FaxLookup* lookup = isBlack ? filter->blackRuns : filter->whiteRuns;
  int32_t run = 0;
  int32_t part = 64;
  while (part >= 64 && *failure == 1) {
    part = readCode(filter, lookup, FAX_RUN_LOOKUP_BITS, failure);
    if (*failure == 1 && (part < 0 || run > filter->columns))
      *failure = ERR_FORMAT;  // an end of line inside a row, or a run past the row
    run += part;
  }
  return *failure == 1 ? run : 0;
}

// Makes room for one more changing element of the coding row. Both arrays
// grow together, since they swap roles after each row.
int32_t addChange(FaxFilter* filter, int32_t position) {
  int32_t result = 1;
  if (filter->codingCount + FAX_SENTINELS >= filter->changeCapacity) {
    int32_t wanted = filter->changeCapacity * 2;
    int32_t* reference = nullptr;
    int32_t* coding = nullptr;
    if (filter->changeCapacity > 2 * filter->columns + 2 * FAX_SENTINELS + 8) {
      result = ERR_FORMAT;  // more changes than a row can have
      goto cleanup;
    }
    reference = static_cast<int32_t*>(psBudgetAllocate(filter->input.account, int32_t(sizeof(int32_t)) * wanted));
    coding = static_cast<int32_t*>(psBudgetAllocate(filter->input.account, int32_t(sizeof(int32_t)) * wanted));
    if (reference == nullptr || coding == nullptr) {
      psBudgetFree(reference);
      psBudgetFree(coding);
      result = ERR_NO_MEMORY;
      goto cleanup;
    }
    std::memcpy(reference, filter->reference, sizeof(int32_t) * size_t(filter->referenceCount + FAX_SENTINELS));
    std::memcpy(coding, filter->coding, sizeof(int32_t) * size_t(filter->codingCount));
    psBudgetFree(filter->reference);
    psBudgetFree(filter->coding);
    filter->reference = reference;
    filter->coding = coding;
    filter->changeCapacity = wanted;
  }
  filter->coding[filter->codingCount++] = position;
cleanup:
  return result;
}

// A one-dimensional row: runs of white and black in turn from white.
int32_t decodeRow1D(FaxFilter* filter) {
  int32_t result = 1;
  int32_t position = 0;
  int32_t isBlack = 0;
  while (position < filter->columns && result == 1) {
    int32_t run = readRun(filter, isBlack, &result);
    if (result != 1) break;
    position += run;
    result = position > filter->columns ? ERR_FORMAT : addChange(filter, position);
    isBlack ^= 1;
  }
  return result == 1 ? FAX_ROW_DONE : result;
}

// A two-dimensional row against the reference row.
int32_t decodeRow2D(FaxFilter* filter) {
  int32_t result = 1;
  int32_t a0 = -1;  // the imaginary white element before the row
  int32_t isBlack = 0;
  int32_t index = 0;  // where the search for b1 starts in the reference row
  const int32_t columns = filter->columns;
  while (a0 < columns && result == 1) {
    int32_t mode;
    int32_t b1, b2;
    // b1: the first change on the reference row right of a0 that turns to
    // the opposite of a0's colour (even indexes turn to black).
    if (index > 0) index -= 1;
    while (index < filter->referenceCount &&
           (filter->reference[index] <= a0 || (index & 1) != isBlack))
      index += 1;
    b1 = filter->reference[index];
    b2 = filter->reference[index + 1];
    mode = readCode(filter, filter->modes, FAX_MODE_LOOKUP_BITS, &result);
    if (result != 1) break;
    if (mode == FAX_MODE_PASS) {
      a0 = b2;  // past b1 and b2 in a0's colour; b2 > a0, so the row moves on
      index += 2;
    } else if (mode == FAX_MODE_HORIZONTAL) {
      int32_t start = a0 < 0 ? 0 : a0;
      int32_t first = readRun(filter, isBlack, &result);
      int32_t second = result == 1 ? readRun(filter, !isBlack, &result) : 0;
      if (result == 1 && int64_t(start) + first + second > columns) result = ERR_FORMAT;
      if (result == 1) result = addChange(filter, start + first);
      if (result == 1) result = addChange(filter, start + first + second);
      a0 = start + first + second;
    } else if (mode >= FAX_MODE_VERTICAL_0 - 3 && mode <= FAX_MODE_VERTICAL_0 + 3) {
      int32_t a1 = b1 + (mode - FAX_MODE_VERTICAL_0);
      result = a1 < 0 || a1 > columns || a1 < a0 ? ERR_FORMAT : addChange(filter, a1);
      a0 = a1;
      isBlack ^= 1;
    } else {
      result = ERR_FORMAT;  // an extension (uncompressed mode) or an end of line inside the row
    }
  }
  return result == 1 ? FAX_ROW_DONE : result;
}

// Sets bits [start, end) of the row to `value` (0 or 1).
void fillSpan(unsigned char* row, int32_t start, int32_t end, int32_t value) {
  unsigned char fill = value ? 0xFF : 0x00;
  while (start < end && (start & 7) != 0) {
    unsigned char mask = uint8_t(0x80 >> (start & 7));
    row[start >> 3] = uint8_t(value ? row[start >> 3] | mask : row[start >> 3] & ~mask);
    start += 1;
  }
  if (end - start >= 8) {
    std::memset(row + (start >> 3), fill, size_t((end - start) >> 3));
    start += (end - start) & ~7;
  }
  while (start < end) {
    unsigned char mask = uint8_t(0x80 >> (start & 7));
    row[start >> 3] = uint8_t(value ? row[start >> 3] | mask : row[start >> 3] & ~mask);
    start += 1;
  }
}

// Paints the row from its changing elements; bits past the last column
// are white.
void paintRow(FaxFilter* filter) {
  int32_t white = filter->blackIs1 ? 0 : 1;
  int32_t position = 0;
  std::memset(filter->row, white ? 0xFF : 0x00, size_t(filter->rowBytes));
  for (int32_t index = 0; index + 1 <= filter->codingCount; index += 2) {
    int32_t start = filter->coding[index];
    int32_t end = index + 1 < filter->codingCount ? filter->coding[index + 1] : filter->columns;
    if (start < position) start = position;
    if (end > filter->columns) end = filter->columns;
    if (start < end) fillSpan(filter->row, start, end, !white);
    position = end;
  }
}

// The rest of the end of the block, once its first two end of line codes
// are taken. For K < 0 that is all of it (the end of a Group 4 block is two
// end of line codes); for K >= 0 the return to control has six, each with a
// tag bit for K > 0. No more than that is taken: after the marker come the
// fill to the byte boundary and then whatever follows the data, and in a
// PostScript file that is text: seven fill zeros and the four leading zeros
// of a newline would otherwise read as one more end of line.
int32_t endOfBlock(FaxFilter* filter) {
  int32_t result = FAX_ROW_END_OF_DATA;
  const int32_t tagBits = filter->k > 0 ? 1 : 0;
  int32_t endOfLinesLeft = filter->k < 0 ? 0 : FAX_RETURN_TO_CONTROL_EOLS - 2;
  int32_t tagPending = tagBits;  // the second end of line's tag is not taken yet
  for (;;) {
    int32_t ready = fillBits(filter);
    if (ready < 0) {
      result = ready;
      break;
    }
    if (tagPending) {
      if (ready >= 1 && peekBits(filter, 1) == 1) takeBits(filter, 1);
      tagPending = 0;
      continue;
    }
    if (endOfLinesLeft == 0) break;
    // Fill zeros may come before an end of line; twelve zeros begin no code.
    while (ready >= 12 && peekBits(filter, 12) == 0) {
      takeBits(filter, 1);
      ready = fillBits(filter);
    }
    if (ready < 0) {
      result = ready;
      break;
    }
    if (ready < 12 || peekBits(filter, 12) != 1) break;
    takeBits(filter, 12);
    endOfLinesLeft -= 1;
    tagPending = tagBits;
  }
  return result;
}

// Before a row: alignment, fill, end of line codes, the end of the block
// and, for K > 0, the tag bit. Answers FAX_ROW_DONE when a row follows and
// its coding in `twoDimensional`.
//
// Once Rows rows are decoded no row follows, but with EndOfBlock the
// encoder still wrote its end of block after them (ImageMagick's Group 4
// data with /Rows does): it is taken like any other, so that what is left
// for the caller starts after it, not inside it. Bits that begin no end of
// line are left alone.
int32_t startRow(FaxFilter* filter, int32_t* twoDimensional) {
  int32_t result = FAX_ROW_DONE;
  int32_t ready;
  int32_t sawEndOfLine = 0;
  const int32_t rowsDone = filter->rows > 0 && filter->rowsDecoded >= filter->rows;
  if (rowsDone && !filter->endOfBlock) {
    result = FAX_ROW_END_OF_DATA;
    goto cleanup;
  }
  // With EndOfLine the encoder's fill goes before each end of line code,
  // so that the code ends on a byte boundary and the row after it starts
  // on one: the fill is taken as fill below, for every K (Ghostscript's
  // encoder writes K < 0 data so too). Without EndOfLine the row itself
  // starts on the next byte boundary.
  if (filter->byteAlign && !filter->endOfLine) filter->bitCount &= ~7;
  for (;;) {
    ready = fillBits(filter);
    // Twelve zeros begin no code word: they are fill before an end of line.
    while (ready >= 12 && peekBits(filter, 12) == 0) {
      takeBits(filter, 1);
      ready = fillBits(filter);
    }
    if (ready < 0) {
      result = ready;
      goto cleanup;
    }
    if (ready < 12 && peekBits(filter, ready) == 0) {
      result = FAX_ROW_END_OF_DATA;
      goto cleanup;
    }
    if (peekBits(filter, 12) != 1) break;
    takeBits(filter, 12);
    if (sawEndOfLine && filter->endOfBlock) {
      result = endOfBlock(filter);
      goto cleanup;
    }
    sawEndOfLine = 1;
    if (filter->k > 0) {
      // The tag after an end of line; a second end of line may follow it.
      ready = fillBits(filter);
      if (ready < 1) {
        result = ready < 0 ? ready : FAX_ROW_END_OF_DATA;
        goto cleanup;
      }
      if (filter->endOfBlock && ready >= 13 && (peekBits(filter, 13) & 0xFFF) == 1) {
        takeBits(filter, 13);
        result = endOfBlock(filter);  // tag, then a second end of line
        goto cleanup;
      }
      *twoDimensional = peekBits(filter, 1) == 0;
      takeBits(filter, 1);
      if (rowsDone) result = FAX_ROW_END_OF_DATA;
      goto cleanup;
    }
  }
  if (rowsDone) {
    result = FAX_ROW_END_OF_DATA;  // no end of block after the last row
    goto cleanup;
  }
  if (filter->k > 0) {
    // Without an end of line there is no tag: one row in K is
    // one-dimensional, the first of each K, as Ghostscript writes it.
    *twoDimensional = filter->rowsDecoded % filter->k != 0;
  } else {
    *twoDimensional = filter->k < 0;
  }
cleanup:
  return result;
}

// Decodes the next row into `row`. Answers FAX_ROW_DONE, FAX_ROW_END_OF_DATA
// or a failure.
int32_t decodeRow(FaxFilter* filter) {
  int32_t result;
  int32_t twoDimensional = 0;
  int32_t* swap;
  if (filter->bytesDecoded > FAX_OUTPUT_BASE + FAX_OUTPUT_PER_INPUT_BYTE * filter->input.totalRead) {
    result = ERR_FORMAT;  // far more rows than the data can honestly hold
    goto cleanup;
  }
  result = startRow(filter, &twoDimensional);
  if (result != FAX_ROW_DONE) goto cleanup;
  filter->codingCount = 0;
  result = twoDimensional ? decodeRow2D(filter) : decodeRow1D(filter);
  if (result != FAX_ROW_DONE) goto cleanup;
  paintRow(filter);
  // The decoded row becomes the reference row of the next.
  swap = filter->reference;
  filter->reference = filter->coding;
  filter->coding = swap;
  filter->referenceCount = filter->codingCount;
  for (int32_t sentinel = 0; sentinel < FAX_SENTINELS; sentinel++)
    filter->reference[filter->referenceCount + sentinel] = filter->columns;
  filter->rowsDecoded += 1;
  filter->bytesDecoded += filter->rowBytes;
cleanup:
  return result;
}

// Takes the row and the first changing-element arrays, with an imaginary
// white reference row.
int32_t faxStart(FaxFilter* filter) {
  int32_t result = RES_SUCCESS;
  PsBudget* account = filter->input.account;
  filter->row = static_cast<unsigned char*>(psBudgetAllocate(account, filter->rowBytes));
  filter->reference = static_cast<int32_t*>(psBudgetAllocate(account, int32_t(sizeof(int32_t)) * FAX_FIRST_CHANGES));
  filter->coding = static_cast<int32_t*>(psBudgetAllocate(account, int32_t(sizeof(int32_t)) * FAX_FIRST_CHANGES));
  if (filter->row == nullptr || filter->reference == nullptr || filter->coding == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  filter->changeCapacity = FAX_FIRST_CHANGES;
  filter->referenceCount = 0;
  for (int32_t sentinel = 0; sentinel < FAX_SENTINELS; sentinel++) filter->reference[sentinel] = filter->columns;
  filter->rowDelivered = filter->rowBytes;
cleanup:
  return result;
}

int32_t faxProduce(void* context, unsigned char* out, int32_t capacity) {
  FaxFilter* filter = static_cast<FaxFilter*>(context);
  int32_t result = 0;
  if (filter->row == nullptr) {
    result = faxStart(filter);
    if (result != RES_SUCCESS) goto cleanup;
    result = 0;
  }
  while (filter->rowDelivered == filter->rowBytes) {
    if (filter->ended) goto cleanup;
    result = decodeRow(filter);
    if (result == FAX_ROW_END_OF_DATA) filter->ended = 1;
    if (result != FAX_ROW_DONE) goto cleanup;
    result = 0;
    filter->rowDelivered = 0;
  }
  result = filterOutputRowPart(filter->row, filter->rowBytes, &filter->rowDelivered, out, capacity);
cleanup:
  return result;
}

int32_t faxRead(void* context, unsigned char* out, int32_t capacity) {
  FaxFilter* filter = static_cast<FaxFilter*>(context);
  return filterOutputRead(&filter->output, faxProduce, filter, out, capacity);
}

void faxRelease(void* context) {
  FaxFilter* filter = static_cast<FaxFilter*>(context);
  if (filter != nullptr) {
    psBudgetFree(filter->row);
    psBudgetFree(filter->reference);
    psBudgetFree(filter->coding);
    filterInputClose(&filter->input);
    psBudgetFree(filter);
  }
}

}  // namespace

int32_t ccittFaxDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded) {
  int32_t result = RES_SUCCESS;
  FaxFilter* filter = nullptr;
  filterShellClear(decoded);
  if (below == nullptr || parameters == nullptr || decoded == nullptr || parameters->columns < 1 ||
      parameters->columns > FAX_MAX_COLUMNS) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  filter = static_cast<FaxFilter*>(filterShellAllocate(parameters, int32_t(sizeof(FaxFilter))));
  if (filter == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  filter->k = parameters->k;
  filter->byteAlign = parameters->encodedByteAlign != 0;
  filter->blackIs1 = parameters->blackIs1 != 0;
  filter->endOfBlock = parameters->endOfBlock != 0;
  filter->endOfLine = parameters->endOfLine != 0;
  filter->columns = parameters->columns;
  filter->rows = parameters->rows > 0 ? parameters->rows : 0;
  filter->rowBytes = (parameters->columns + 7) / 8;
  result = filterShellStart(&filter->input, &filter->output, below, parameters);
  if (result != RES_SUCCESS) goto cleanup;
  if (!faxBuildRunLookup(filter->whiteRuns, 0) || !faxBuildRunLookup(filter->blackRuns, 1) ||
      !faxBuildModeLookup(filter->modes)) {
    result = ERR_FORMAT;  // the code lists clash: never with correct lists
    goto cleanup;
  }
  decoded->read = faxRead;
  decoded->context = filter;
cleanup:
  if (result != RES_SUCCESS) faxRelease(filter);
  return result;
}

// Whole bytes still in the bit buffer come first: they were read ahead.
int32_t ccittFaxDecodeUnusedInput(const ByteSource* decoded, unsigned char* out, int32_t capacity) {
  const FaxFilter* filter = decoded != nullptr ? static_cast<const FaxFilter*>(decoded->context) : nullptr;
  unsigned char held[8];
  int32_t heldCount;
  int32_t result = ERR_FORMAT;
  if (filter != nullptr && filter->output.status == 0 && filter->ended) {
    heldCount = filter->bitCount / 8;
    for (int32_t index = 0; index < heldCount; index++)
      held[index] = uint8_t(filter->bits >> (8 * (heldCount - 1 - index)));
    result = filterInputUnused(&filter->input, held, heldCount, out, capacity);
  }
  return result;
}

void ccittFaxDecodeClose(ByteSource* decoded) { filterShellClose(decoded, faxRelease); }
