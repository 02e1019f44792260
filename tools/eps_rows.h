// Loading an EPS file through the module row by row (load_command.cpp), each row converted to
// grey or RGB and handed to a consumer: the image writers of `convert`
// and the thumbnail's resampler. Nothing here depends on which of the
// module's readers delivered the rows.
#pragma once

#include <cstdint>

#include "toolkit/host/host.h"
#include "tools/tool_message.h"

// Channels a consumer asks for: the rows' natural kind (grey for rows of
// palette indices into an all-grey palette, else RGB), or always grey, or
// always RGB.
enum RowChannels {
  ROW_CHANNELS_NATURAL = 0,
  ROW_CHANNELS_GREY = 1,
  ROW_CHANNELS_RGB = 3,
};

struct RowConsumer {
  void* context;
  RowChannels wanted;
  // The most pixels the probed image may have before the load starts (0:
  // no limit of the consumer's own); `limitHint` names the option that
  // raises it, for the message.
  int64_t pixelLimit;
  const char* limitHint;
  // Called once, at the first row, with the image's size and the channels
  // (1 or 3) of the rows that follow. Returns 1, or 0 with `message` set.
  int (*begin)(void* context, int32_t width, int32_t height, int channels, ToolMessage* message);
  // Called for every row, top to bottom: width x channels bytes.
  int (*take)(void* context, const unsigned char* pixels, ToolMessage* message);
};

// Probes `inputPath` and loads it, calling the consumer for every row in
// order. `shownPath` names the input in messages. Returns 1 when every row
// reached the consumer and the module reported success, else 0 with
// `message` set.
int loadEpsRows(const HostFilter* filter, const char* inputPath, const char* shownPath, RowConsumer* consumer,
                ToolMessage* message);
