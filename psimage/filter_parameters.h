#pragma once
#include <cstdint>

#include "psimage/ps_budget.h"

// The entries of a decode filter's parameter dictionary that the module's
// filters understand, with PostScript's defaults filled in by the caller.
struct FilterParameters {
  int32_t predictor;         // /Predictor: 1 none, 2 TIFF, 10-15 PNG (default 1)
  int32_t colors;            // /Colors (default 1)
  int32_t bitsPerComponent;  // /BitsPerComponent (default 8)
  int32_t columns;           // /Columns (default 1; CCITT default 1728)
  int32_t earlyChange;       // /EarlyChange (default 1)
  int32_t k;                 // /K of CCITTFaxDecode (default 0)
  int32_t encodedByteAlign;  // /EncodedByteAlign (default 0)
  int32_t blackIs1;          // /BlackIs1 (default 0)
  int32_t endOfBlock;        // /EndOfBlock (default 1)
  int32_t endOfLine;         // /EndOfLine (default 0)
  int32_t rows;              // /Rows of CCITTFaxDecode (default 0 = unknown)
  int32_t colorTransform;    // /ColorTransform of DCTDecode (-1 = not given)
  int64_t outputBudget;      // most bytes the filter may deliver; beyond it the read answers ERR_FORMAT
  PsBudget* account;         // the evaluation's account: the filter's memory is charged to it (null: to nobody)
};
