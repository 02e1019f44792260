// An image operator's request, as its operands give it, and how it lands on
// the page.
#pragma once

#include <cstdint>

#include "psimage/ps_machine.h"

constexpr int32_t PS_IMAGE_SOURCE_LIMIT = 4;

struct PsImageRequest {
  int32_t width;             // in samples, as the data holds them
  int32_t height;
  int32_t bitsPerComponent;
  int32_t components;        // samples per pixel: 1, 3 or 4
  int32_t isMask;            // imagemask
  double decode[8];          // Dmin, Dmax per component
  double matrix[6];          // the image matrix
  PsObject sources[PS_IMAGE_SOURCE_LIMIT];
  int32_t sourceCount;       // 1, or one per component
  PsColorSpace space;
};

// How the image's rows and columns run on the page.
struct PsImagePlacement {
  int32_t turned;        // columns run down the page: width and height swap
  int32_t mirrorColumns; // data columns run right to left (turned: bottom to top)
  int32_t rowsUpward;    // data rows run bottom to top (turned: right to left)
  int32_t pageWidth;
  int32_t pageHeight;
};

// Draws the image: works out its placement and output form, then takes
// its data (delivering the rows when loading). Returns a PsStatus.
int32_t psDrawImage(PsMachine* machine, PsImageRequest* request);
