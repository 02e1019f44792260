// What an evaluation is run for, and what the image operator found: a
// probe keeps the image's size and depth as the page shows it; a load
// also delivers the rows into the host's bitmap.
#pragma once

#include <cstdint>

#include "interface/callbacks.h"

enum PsImageMode : int32_t {
  PS_IMAGE_PROBE = 0,
  PS_IMAGE_LOAD = 1,
};

constexpr int32_t PS_COMPRESSION_CAPACITY = 160;

struct PsImageTarget {
  int32_t mode;          // PsImageMode
  // Found by the image operator.
  int32_t found;         // an image was drawn
  int32_t width;         // as the page shows it
  int32_t height;
  int32_t bitsPerPixel;
  char compression[PS_COMPRESSION_CAPACITY];
  // Load: the host's request.
  void* loadRequest;
  unsigned char* bitmap;
  RowCallback rowCallback;
  RowCallbackValue firstValue;
  RowCallbackValue lastValue;
  int32_t orderSetting;  // the bitmap's order setting before the load touched it
  int32_t delivered;     // rows delivered
  int32_t complete;      // every row was delivered
};
