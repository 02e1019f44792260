// Sentences for the module's result codes, for people reading epsconv's
// messages. The module itself reports nothing but the codes.
#pragma once

#include <cstdint>

constexpr int RESULT_MESSAGE_CAPACITY = 64;

// The sentence for `code`. Known codes give a fixed text; any other code
// is written as "error code N" into `buffer`, which is then returned.
const char* resultMessage(int32_t code, char* buffer, int bufferSize);
