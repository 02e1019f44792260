// Taking an image's data from its sources: procedures (called again each
// time their string is used up), files and filters (read in blocks), and
// strings (used again from the start).
#pragma once

#include <cstdint>

#include "psimage/image_request.h"

struct PsImageSource {
  PsObject object;
  unsigned char* pending;  // what the latest procedure call returned and is not used yet
  int32_t pendingLength;
  int32_t stringPosition;  // strings: where the next byte comes from
  int32_t ended;
};

// Fills `count` bytes from the source. Sets *complete to false when the
// data ended first (the rest of `out` is then left as it was). Returns a
// PsStatus: the image data budget, a procedure's own status, a read error.
int32_t psReadImageData(PsMachine* machine, PsImageSource* source, unsigned char* out, int32_t count, bool* complete);
