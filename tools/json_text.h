// JSON output for `epsconv info --json`: strings escaped so that any file
// name or compression text stays one valid JSON value on one line.
#pragma once

#include <string>

// Appends `text` as a quoted JSON string. Quotes, backslashes and control
// bytes are escaped; valid UTF-8 passes through; a byte that is not part
// of valid UTF-8 is written as \u00XX (the byte read as Latin-1), so the
// output is always valid UTF-8.
void jsonAppendString(std::string* out, const char* text);
