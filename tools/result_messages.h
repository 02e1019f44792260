// Sentences for the module's result codes, for people reading epsconv's
// messages. The module itself reports nothing but the codes.
#pragma once

#include <cstdint>

struct HostOutcome;

constexpr int RESULT_MESSAGE_CAPACITY = 64;

// The sentence for `code`. Known codes give a fixed text; any other code
// is written as "error code N" into `buffer`, which is then returned.
const char* resultMessage(int32_t code, char* buffer, int bufferSize);

// The short name of a refusal reason (REASON_*, interface/outcome_record.h)
// for --json ("paints", "unknown-name" ...); null for REASON_NONE.
const char* refusalCodeName(int32_t reason);

// The sentence for why the module refused a file, from its outcome: what
// was found, with the detail and the byte where it was found ("the page
// paints with `fill` at byte 1042"). Written into `buffer`; false (and
// an empty buffer) when the outcome names no reason.
bool refusalSentence(const HostOutcome* outcome, char* buffer, int bufferSize);
