// Words of a statement and their values as decimal numbers.
#pragma once

#include <cstdint>

// Room of the probe's word buffers, terminator included.
constexpr int WORD_CAPACITY = 100;

// Copies word `n` of `text` (1-based; -1 for the last word) into `output`,
// which has room for `outputSize` characters including the terminator.
// Returns 1, or -1 when there is no such word or it does not fit; on -1 the
// output is left exactly as it was.
int getWord(const char* text, char* output, int outputSize, int n);

// Reads a word as a non-negative decimal number, brackets skipped: a value
// above 0, 0 (also for an empty word), or a negative value when a character
// is neither a digit nor a bracket (an over-long number wraps modulo 2^32).
int32_t wordValue(const char* word);
