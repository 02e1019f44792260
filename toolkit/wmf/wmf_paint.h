// Painting a metafile's raster records into the delivered image.
#pragma once

#include <cstdint>

#include "toolkit/wmf/wmf_picture.h"

// Fills `image` (picture->rowBytes x picture->height bytes, top row first,
// at picture->bitsPerPixel) with the uncovered colour and paints every
// raster record over it in file order, each bitmap scaled into its
// destination by nearest neighbour and clipped to the image. Run-length
// bitmaps are expanded one at a time through the kernel. Returns
// RES_SUCCESS, ERR_NO_MEMORY, or ERR_FORMAT when the metafile no longer
// walks as wmfReadPicture found it.
int32_t wmfPaintPicture(const unsigned char* data, uint32_t size, const WmfPicture* picture, unsigned char* image);
