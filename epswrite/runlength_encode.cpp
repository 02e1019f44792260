// RunLength encoding of a row.
#include "epswrite/runlength_encode.h"

#include <cstring>

namespace {

constexpr int32_t LONGEST_PIECE = 128;

// The length of the run of equal bytes at `at`, at most 128.
int32_t runAt(const unsigned char* bytes, int32_t at, int32_t count) {
  int32_t end = at + 1;
  while (end < count && end - at < LONGEST_PIECE && bytes[end] == bytes[at]) end++;
  return end - at;
}

}  // namespace

// Copied data collects in a piece until a run worth a repeat starts or
// the piece is full; the piece is then written before the repeat.
int32_t runLengthEncode(const unsigned char* bytes, int32_t count, unsigned char* encoded) {
  int32_t made = 0;
  int32_t pieceStart = 0;  // start of the copied bytes not yet written
  int32_t at = 0;
  while (at < count) {
    int32_t run = runAt(bytes, at, count);
    bool repeat = run >= 3 || (run == 2 && at == pieceStart);
    if (!repeat) {
      at += run;
      if (at - pieceStart < LONGEST_PIECE) continue;
      at = pieceStart + LONGEST_PIECE;  // a run of 2 may reach past a full piece
    }
    if (at > pieceStart) {
      encoded[made++] = (unsigned char)(at - pieceStart - 1);
      std::memcpy(encoded + made, bytes + pieceStart, size_t(at - pieceStart));
      made += at - pieceStart;
    }
    if (repeat) {
      encoded[made++] = (unsigned char)(257 - run);
      encoded[made++] = bytes[at];
      at += run;
    }
    pieceStart = at;
  }
  if (at > pieceStart) {
    encoded[made++] = (unsigned char)(at - pieceStart - 1);
    std::memcpy(encoded + made, bytes + pieceStart, size_t(at - pieceStart));
    made += at - pieceStart;
  }
  return made;
}
