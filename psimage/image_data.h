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

// Fills `count` bytes of each of `sourceCount` sources (one per component)
// into out[0..sourceCount). The sources are taken in turn, a procedure
// called once a turn, as the language calls them: the first, the second,
// the third, the first again, until each has given its row. Sets
// *complete to false when one of them ended first. Returns a PsStatus.
int32_t psReadImageRows(PsMachine* machine, PsImageSource* sources, int32_t sourceCount, unsigned char* const* out,
                        int32_t count, bool* complete);
