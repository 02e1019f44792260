// The TIFF (2) and PNG (10 to 15) predictors that LZWDecode and FlateDecode
// undo after decompressing. The predictor gathers one row of the
// decompressed data at a time, undoes the prediction in place and hands the
// row out. Its row buffers grow as data actually arrives, and never beyond
// one row or the filter's output budget, so a parameter dictionary that
// claims huge rows costs nothing until the data backs the claim.
#pragma once

#include <cstdint>

#include "psimage/filter_parameters.h"
#include "psimage/filters/filter_output.h"

constexpr int32_t PREDICTOR_NONE = 1;
constexpr int32_t PREDICTOR_TIFF = 2;
constexpr int32_t PREDICTOR_PNG_FIRST = 10;
constexpr int32_t PREDICTOR_PNG_LAST = 15;
constexpr int32_t PREDICTOR_MAX_COLORS = 32;

struct Predictor {
  int32_t isPng;             // 1: PNG rows with a filter-type byte in front; 0: TIFF
  int32_t bitsPerComponent;
  int32_t colors;
  int32_t samplesPerRow;     // colors x columns (TIFF packed samples)
  int32_t rowBytes;          // bytes of one decoded row
  int32_t pixelBytes;        // PNG: distance to the left neighbour, at least 1
  int32_t tagBytes;          // 1 for PNG, 0 for TIFF
  int32_t rowLimit;          // most bytes of a row held: the row, or the budget and one if less
  unsigned char* current;    // the row being gathered, then decoded in place
  unsigned char* prior;      // PNG: the row above (same layout), null until one row is complete
  int32_t capacity;          // bytes allocated for `current`
  int32_t filled;            // bytes of `current` gathered
  int32_t decodedLength;     // bytes of the decoded row, 0 while gathering
  int32_t delivered;         // bytes of the decoded row handed out
  int32_t rawEnded;          // the decompressor has ended
  PsBudget* account;         // the row buffers are charged to it (null: to nobody)
};

// True when the parameters ask for a predictor.
int32_t predictorWanted(const FilterParameters* parameters);

// Checks the parameters and sets up the record; allocates nothing.
// Returns RES_SUCCESS or ERR_FORMAT (an unknown predictor, bits per
// component other than 1, 2, 4, 8, 16, colors outside 1..32, columns below 1).
int32_t predictorStart(Predictor* predictor, const FilterParameters* parameters);
// Zeroes the record, then starts it when the parameters ask for a
// predictor. Returns what predictorStart does, or RES_SUCCESS for none.
int32_t predictorStartIfWanted(Predictor* predictor, const FilterParameters* parameters);
void predictorEnd(Predictor* predictor);

// Reads decompressed data from `raw` and delivers it with the prediction
// undone: up to `capacity` bytes, 0 at the end, or a negative result code
// (ERR_FORMAT for an unknown PNG filter type, ERR_NO_MEMORY).
int32_t predictorRead(Predictor* predictor, FilterProduce raw, void* rawContext, unsigned char* out,
                      int32_t capacity);

// The read of a decompressor that may have a predictor behind it: through
// predictorRead when `usesPredictor`, else straight from `raw`.
int32_t predictorReadIfUsed(Predictor* predictor, int32_t usesPredictor, FilterProduce raw, void* rawContext,
                            unsigned char* out, int32_t capacity);
