// Area-averaging reduction of an image that arrives row by row. Each output
// pixel is the mean of the input area it covers, input pixels cut by its
// edges counting with the fraction inside. Only two rows of sums and the
// output are held, never the input, so a large image costs time in
// proportion to its pixels and memory in proportion to its width and the
// output.
#pragma once

#include <cstdint>

struct AreaResampler {
  int32_t inputWidth;
  int32_t inputHeight;
  int32_t outputWidth;   // at most inputWidth
  int32_t outputHeight;  // at most inputHeight
  int channels;          // 1 grey, 3 R, G, B
  int32_t rowsTaken;
  int32_t outputRowsDone;
  int64_t* rowSums;      // the current input row summed into output columns
  int32_t* columnEnds;   // per output column: the first input pixel not wholly inside it
  int32_t* columnSplits; // per output column: the units of the pixel at columnEnds inside it (0: none)
  double* sums;          // two output rows being gathered: the current and the next
  unsigned char* pixels; // the output, outputWidth x outputHeight x channels
};

// The size that fits inside `box` x `box` with the aspect kept (rounded,
// at least 1 x 1); an image that fits already keeps its size.
void fitInsideBox(int32_t width, int32_t height, int32_t box, int32_t* fittedWidth, int32_t* fittedHeight);

// Prepares the reduction; the output may not be larger than the input.
// Returns 1, or 0 when memory is short or a size is out of range.
int areaResamplerStart(AreaResampler* resampler, int32_t inputWidth, int32_t inputHeight, int32_t outputWidth,
                       int32_t outputHeight, int channels);
// Adds the next input row (inputWidth x channels bytes).
void areaResamplerTakeRow(AreaResampler* resampler, const unsigned char* row);
// 1 when every input row has been taken and the output is complete.
int areaResamplerDone(const AreaResampler* resampler);
// Frees the resampler's memory.
void areaResamplerRelease(AreaResampler* resampler);
