// What the text scan can account for in a raster statement and in the
// statements before it. The scan's loader reads hexadecimal rows that
// follow the statement, top row first, and delivers them as they come; it
// claims a raster only when that is what the page shows: rows that run
// top-down and left to right (an image matrix [a 0 0 d tx ty] with a > 0
// and d < 0), data read by `currentfile ... readhexstring`, one source,
// and nothing before it that mirrors or turns the page. Anything else is
// left to the evaluator, which follows matrices and data sources itself.
#pragma once

#include <cstdint>

#include "psread/definition_table.h"

// True when the raster statement (ending in "image", or in "false N
// colorimage"), whose operands start after word `operandOffset`, has an
// image matrix that runs top-down and left to right and reads its data
// from the file in hexadecimal: `{currentfile NAME readhexstring pop}`
// (or `{currentfile N string readhexstring pop}`) written out, or a
// defined name whose value is just that. Names in the
// matrix resolve through `table`.
bool rasterStatementIsReadable(const char* statement, const DefinitionTable* table, int32_t operandOffset);

// True when `text` (a statement, or the definition that replaced it)
// holds an operator that may mirror or turn the page: rotate, concat,
// setmatrix, or scale with an operand that is not known to be 0 or more
// (a number, or a name defined as one within a few steps). Adds the names
// it looked up, and what those look-ups cost, to `*work`.
bool mayTurnThePage(const char* text, const DefinitionTable* table, int64_t* work);
