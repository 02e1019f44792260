// Undoing the TIFF and PNG predictors, one row at a time.
#include "psimage/filters/predictor.h"

#include <cstring>

#include "interface/codes.h"
#include "psimage/ps_budget.h"

namespace {

constexpr int32_t PNG_FILTER_NONE = 0;
constexpr int32_t PNG_FILTER_SUB = 1;
constexpr int32_t PNG_FILTER_UP = 2;
constexpr int32_t PNG_FILTER_AVERAGE = 3;
constexpr int32_t PNG_FILTER_PAETH = 4;
constexpr int32_t FIRST_ROW_CAPACITY = 4096;

int32_t isValidDepth(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// TIFF predictor 2: each sample is the difference from the same component
// of the pixel to its left, modulo the sample size. Only the bytes that
// arrived are undone (a short last row); padding bits at the end of a row
// pass through as they are.
void undoTiffRow(const Predictor* predictor, unsigned char* row, int32_t length) {
  int32_t colors = predictor->colors;
  if (predictor->bitsPerComponent == 8) {
    for (int32_t index = colors; index < length; index++) row[index] = uint8_t(row[index] + row[index - colors]);
  } else if (predictor->bitsPerComponent == 16) {
    int32_t samples = length / 2;
    for (int32_t index = colors; index < samples; index++) {
      unsigned char* sample = row + 2 * index;
      const unsigned char* left = sample - 2 * colors;
      uint32_t value = ((uint32_t(sample[0]) << 8 | sample[1]) + (uint32_t(left[0]) << 8 | left[1])) & 0xFFFFu;
      sample[0] = uint8_t(value >> 8);
      sample[1] = uint8_t(value);
    }
  } else {
    int32_t bits = predictor->bitsPerComponent;
    uint32_t mask = (1u << bits) - 1u;
    int64_t available = int64_t(length) * 8 / bits;
    int32_t samples = available < predictor->samplesPerRow ? int32_t(available) : predictor->samplesPerRow;
    for (int32_t index = colors; index < samples; index++) {
      int32_t bit = index * bits;
      int32_t leftBit = (index - colors) * bits;
      int32_t shift = 8 - bits - (bit & 7);
      int32_t leftShift = 8 - bits - (leftBit & 7);
      uint32_t left = (uint32_t(row[leftBit >> 3]) >> leftShift) & mask;
      uint32_t value = ((uint32_t(row[bit >> 3]) >> shift) + left) & mask;
      row[bit >> 3] = uint8_t((row[bit >> 3] & ~(mask << shift)) | (value << shift));
    }
  }
}

// The Paeth predictor of the PNG format: whichever of left, above
// and upper-left is nearest to left + above - upper-left, in that order of
// preference on ties.
int32_t paeth(int32_t left, int32_t above, int32_t upperLeft) {
  int32_t estimate = left + above - upperLeft;
  int32_t toLeft = estimate > left ? estimate - left : left - estimate;
  int32_t toAbove = estimate > above ? estimate - above : above - estimate;
  int32_t toUpperLeft = estimate > upperLeft ? estimate - upperLeft : upperLeft - estimate;
  return toLeft <= toAbove && toLeft <= toUpperLeft ? left : toAbove <= toUpperLeft ? above : upperLeft;
}

// PNG filters, undone in place over `length` bytes; `above` is the row
// above or null for the first row (all zero).
int32_t undoPngRow(int32_t filterType, unsigned char* row, const unsigned char* above, int32_t length,
                   int32_t pixelBytes) {
  int32_t result = RES_SUCCESS;
  switch (filterType) {
    case PNG_FILTER_NONE:
      break;
    case PNG_FILTER_SUB:
      for (int32_t index = pixelBytes; index < length; index++) row[index] = uint8_t(row[index] + row[index - pixelBytes]);
      break;
    case PNG_FILTER_UP:
      if (above != nullptr)
        for (int32_t index = 0; index < length; index++) row[index] = uint8_t(row[index] + above[index]);
      break;
    case PNG_FILTER_AVERAGE:
      for (int32_t index = 0; index < length; index++) {
        int32_t left = index >= pixelBytes ? row[index - pixelBytes] : 0;
        int32_t up = above != nullptr ? above[index] : 0;
        row[index] = uint8_t(row[index] + ((left + up) >> 1));
      }
      break;
    case PNG_FILTER_PAETH:
      for (int32_t index = 0; index < length; index++) {
        int32_t left = index >= pixelBytes ? row[index - pixelBytes] : 0;
        int32_t up = above != nullptr ? above[index] : 0;
        int32_t upperLeft = above != nullptr && index >= pixelBytes ? above[index - pixelBytes] : 0;
        row[index] = uint8_t(row[index] + paeth(left, up, upperLeft));
      }
      break;
    default:
      result = ERR_FORMAT;
      break;
  }
  return result;
}

// Grows the row buffer (doubling, at most to the row limit) so that more
// of the row can be gathered.
int32_t growRow(Predictor* predictor) {
  int32_t result = RES_SUCCESS;
  int32_t wanted = FIRST_ROW_CAPACITY;
  unsigned char* larger = nullptr;
  if (predictor->capacity > 0) wanted = predictor->capacity > INT32_MAX / 2 ? INT32_MAX : predictor->capacity * 2;
  if (wanted > predictor->rowLimit) wanted = predictor->rowLimit;
  larger = static_cast<unsigned char*>(psBudgetAllocate(predictor->account, wanted));
  if (larger == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  if (predictor->filled > 0) std::memcpy(larger, predictor->current, size_t(predictor->filled));
  psBudgetFree(predictor->current);
  predictor->current = larger;
  predictor->capacity = wanted;
cleanup:
  return result;
}

// Starts the next row: the decoded row becomes the row above (PNG).
int32_t nextRow(Predictor* predictor) {
  int32_t result = RES_SUCCESS;
  if (predictor->isPng && predictor->decodedLength > 0) {
    unsigned char* swap;
    if (predictor->prior == nullptr) {
      predictor->prior = static_cast<unsigned char*>(psBudgetAllocate(predictor->account, predictor->capacity));
      if (predictor->prior == nullptr) {
        result = ERR_NO_MEMORY;
        goto cleanup;
      }
    }
    swap = predictor->prior;
    predictor->prior = predictor->current;
    predictor->current = swap;
  }
  predictor->filled = 0;
  predictor->decodedLength = 0;
  predictor->delivered = 0;
cleanup:
  return result;
}

// Gathers a whole row (or what is left at the end of the data) and undoes
// the prediction. Returns RES_SUCCESS with decodedLength 0 at the end.
int32_t gatherRow(Predictor* predictor, FilterProduce raw, void* rawContext) {
  int32_t result = RES_SUCCESS;
  int32_t length;
  while (!predictor->rawEnded && predictor->filled < predictor->rowLimit) {
    int32_t count;
    if (predictor->filled == predictor->capacity) {
      result = growRow(predictor);
      if (result != RES_SUCCESS) goto cleanup;
    }
    count = raw(rawContext, predictor->current + predictor->filled, predictor->capacity - predictor->filled);
    if (count < 0) {
      result = count;
      goto cleanup;
    }
    if (count == 0) predictor->rawEnded = 1;
    predictor->filled += count;
  }
  length = predictor->filled - predictor->tagBytes;
  if (length <= 0) goto cleanup;
  if (predictor->isPng) {
    const unsigned char* above = predictor->prior != nullptr ? predictor->prior + 1 : nullptr;
    result = undoPngRow(predictor->current[0], predictor->current + 1, above, length, predictor->pixelBytes);
    if (result != RES_SUCCESS) goto cleanup;
  } else {
    undoTiffRow(predictor, predictor->current, length);
  }
  predictor->decodedLength = length;
cleanup:
  return result;
}

}  // namespace

int32_t predictorWanted(const FilterParameters* parameters) { return parameters->predictor != PREDICTOR_NONE; }

int32_t predictorStart(Predictor* predictor, const FilterParameters* parameters) {
  int32_t result = RES_SUCCESS;
  int64_t rowBits;
  int64_t rowLimit;
  std::memset(predictor, 0, sizeof *predictor);
  if (parameters->predictor != PREDICTOR_TIFF &&
      (parameters->predictor < PREDICTOR_PNG_FIRST || parameters->predictor > PREDICTOR_PNG_LAST)) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  if (!isValidDepth(parameters->bitsPerComponent) || parameters->colors < 1 ||
      parameters->colors > PREDICTOR_MAX_COLORS || parameters->columns < 1) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  rowBits = int64_t(parameters->columns) * parameters->colors * parameters->bitsPerComponent;
  if ((rowBits + 7) / 8 > INT32_MAX - 16 || int64_t(parameters->columns) * parameters->colors > INT32_MAX) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  predictor->isPng = parameters->predictor >= PREDICTOR_PNG_FIRST;
  predictor->bitsPerComponent = parameters->bitsPerComponent;
  predictor->colors = parameters->colors;
  predictor->samplesPerRow = parameters->columns * parameters->colors;
  predictor->rowBytes = int32_t((rowBits + 7) / 8);
  predictor->pixelBytes = (parameters->colors * parameters->bitsPerComponent + 7) / 8;
  predictor->tagBytes = predictor->isPng ? 1 : 0;
  // A row longer than the budget can never be delivered whole: holding the
  // budget and one byte more is enough to know it goes past.
  rowLimit = predictor->rowBytes;
  if (parameters->outputBudget < rowLimit) rowLimit = parameters->outputBudget < 0 ? 1 : parameters->outputBudget + 1;
  predictor->rowLimit = int32_t(rowLimit + predictor->tagBytes);
cleanup:
  return result;
}

int32_t predictorStartIfWanted(Predictor* predictor, const FilterParameters* parameters) {
  int32_t result = RES_SUCCESS;
  std::memset(predictor, 0, sizeof *predictor);
  predictor->account = parameters->account;
  if (predictorWanted(parameters)) result = predictorStart(predictor, parameters);
  return result;
}

void predictorEnd(Predictor* predictor) {
  psBudgetFree(predictor->current);
  psBudgetFree(predictor->prior);
  predictor->current = nullptr;
  predictor->prior = nullptr;
}

int32_t predictorRead(Predictor* predictor, FilterProduce raw, void* rawContext, unsigned char* out,
                      int32_t capacity) {
  int32_t result = 0;
  while (predictor->delivered == predictor->decodedLength) {
    if (predictor->rawEnded) goto cleanup;
    result = nextRow(predictor);
    if (result == RES_SUCCESS) result = gatherRow(predictor, raw, rawContext);
    if (result != RES_SUCCESS) goto cleanup;
    result = 0;
  }
  result = filterOutputRowPart(predictor->current + predictor->tagBytes, predictor->decodedLength,
                               &predictor->delivered, out, capacity);
cleanup:
  return result;
}

int32_t predictorReadIfUsed(Predictor* predictor, int32_t usesPredictor, FilterProduce raw, void* rawContext,
                            unsigned char* out, int32_t capacity) {
  return usesPredictor ? predictorRead(predictor, raw, rawContext, out, capacity) : raw(rawContext, out, capacity);
}
