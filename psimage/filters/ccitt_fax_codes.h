// The code words of ITU-T T.4 and T.6 for CCITTFaxDecode: the run-length
// codes of one-dimensional coding (white and black terminating codes for
// runs of 0 to 63, make-up codes for multiples of 64, and the extended
// make-up codes both colours share) and the mode codes of two-dimensional
// coding. Decoding goes through lookup tables indexed by the next bits of
// the data, built from these lists for each filter.
#pragma once

#include <cstdint>

// One code word: `length` bits, the value in its low bits, and what it means.
struct FaxCode {
  uint8_t length;
  uint16_t bits;
  int16_t meaning;  // a run length, or one of the FAX_MODE_ values
};

constexpr int32_t FAX_RUN_LOOKUP_BITS = 13;   // the longest run code (black make-up codes)
constexpr int32_t FAX_MODE_LOOKUP_BITS = 7;   // the longest mode code (vertical by 3)

// Meanings beyond run lengths.
constexpr int16_t FAX_END_OF_LINE = -1;       // 000000000001
constexpr int16_t FAX_MODE_PASS = -2;
constexpr int16_t FAX_MODE_HORIZONTAL = -3;
constexpr int16_t FAX_MODE_EXTENSION = -4;    // uncompressed mode and other extensions: refused
constexpr int16_t FAX_MODE_VERTICAL_0 = 3;    // vertical modes: FAX_MODE_VERTICAL_0 + offset, offset -3 to 3

// One entry of a lookup table: the code word that the next bits begin with.
struct FaxLookup {
  int16_t meaning;
  uint8_t length;  // 0: no code word begins with these bits
};

// Fills a table of 1 << FAX_RUN_LOOKUP_BITS entries for white (isBlack 0)
// or black runs, end of line included. Returns 1, or 0 if two code words
// clash (a fault in the lists, caught by the tests).
int32_t faxBuildRunLookup(FaxLookup* lookup, int32_t isBlack);
// Fills a table of 1 << FAX_MODE_LOOKUP_BITS entries for the mode codes.
int32_t faxBuildModeLookup(FaxLookup* lookup);
