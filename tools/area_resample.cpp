// The area average in exact integer coverage: along each axis an input
// pixel is `output` units wide and an output pixel `input` units, so every
// output pixel covers inputWidth x inputHeight units in all. Because the
// output is never larger than the input, an input pixel meets at most two
// output pixels on each axis.
#include "tools/area_resample.h"

#include <cstdlib>
#include <cstring>

void fitInsideBox(int32_t width, int32_t height, int32_t box, int32_t* fittedWidth, int32_t* fittedHeight) {
  int64_t w = width, h = height;
  if (w > box || h > box) {
    if (w >= h) {
      h = (h * box + w / 2) / w;
      w = box;
    } else {
      w = (w * box + h / 2) / h;
      h = box;
    }
  }
  *fittedWidth = int32_t(w < 1 ? 1 : w);
  *fittedHeight = int32_t(h < 1 ? 1 : h);
}

int areaResamplerStart(AreaResampler* resampler, int32_t inputWidth, int32_t inputHeight, int32_t outputWidth,
                       int32_t outputHeight, int channels) {
  size_t rowValues = 0;
  std::memset(resampler, 0, sizeof(*resampler));
  if (inputWidth < 1 || inputHeight < 1 || outputWidth < 1 || outputHeight < 1 || outputWidth > inputWidth ||
      outputHeight > inputHeight || (channels != 1 && channels != 3))
    return 0;
  resampler->inputWidth = inputWidth;
  resampler->inputHeight = inputHeight;
  resampler->outputWidth = outputWidth;
  resampler->outputHeight = outputHeight;
  resampler->channels = channels;
  rowValues = size_t(outputWidth) * size_t(channels);
  resampler->rowSums = static_cast<int64_t*>(std::calloc(rowValues, sizeof(int64_t)));
  resampler->columnEnds = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(outputWidth)));
  resampler->columnSplits = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(outputWidth)));
  resampler->sums = static_cast<double*>(std::calloc(rowValues * 2, sizeof(double)));
  resampler->pixels = static_cast<unsigned char*>(std::malloc(rowValues * size_t(outputHeight)));
  if (resampler->rowSums == nullptr || resampler->columnEnds == nullptr || resampler->columnSplits == nullptr ||
      resampler->sums == nullptr || resampler->pixels == nullptr) {
    areaResamplerRelease(resampler);
    return 0;
  }
  // Column c ends at (c + 1) * inputWidth units; input pixel x ends at
  // (x + 1) * outputWidth. The pixels ending at or before the column's end
  // are wholly inside it (or an earlier one); a remainder is the share of
  // the next pixel, which straddles the edge. The last column ends with
  // the last pixel, so it has none.
  for (int32_t column = 0; column < outputWidth; column++) {
    int64_t edge = int64_t(column + 1) * inputWidth;
    resampler->columnEnds[column] = int32_t(edge / outputWidth);
    resampler->columnSplits[column] = int32_t(edge % outputWidth);
  }
  return 1;
}

namespace {

// The sum of `count` bytes, four at a time: each 32-bit word is split
// into its even and odd bytes, added as two 16-bit lanes per word, and the
// lanes are emptied into the total before they can overflow (257 bytes of
// 255 fill a lane).
uint64_t sumBytes(const unsigned char* bytes, int32_t count) {
  constexpr uint32_t LANE_BYTES = 0x00FF00FFu;
  constexpr int32_t WORDS_PER_ROUND = 256;
  uint64_t total = 0;
  while (count >= 4) {
    int32_t words = count / 4 < WORDS_PER_ROUND ? count / 4 : WORDS_PER_ROUND;
    uint32_t even = 0, odd = 0;
    for (int32_t k = 0; k < words; k++, bytes += 4) {
      uint32_t word;
      std::memcpy(&word, bytes, 4);
      even += word & LANE_BYTES;
      odd += (word >> 8) & LANE_BYTES;
    }
    total += (even & 0xFFFFu) + (even >> 16) + (odd & 0xFFFFu) + (odd >> 16);
    count -= words * 4;
  }
  for (; count > 0; count--, bytes++) total += *bytes;
  return total;
}

// Sums one input row of `channels` (1 or 3, a constant in each copy)
// into output columns, each input pixel weighted by the units it shares
// with each column. The pixels wholly inside a column are added as they
// are, in a plain loop, and the sum weighted once; only the pixel that
// straddles the column's right edge is split, by the shares the tables
// made at the start hold. `Inside` holds the sum of one column's whole
// pixels (32 bits where a column is narrow enough).
template <int channels, typename Inside>
void sumRowOf(AreaResampler* resampler, const unsigned char* row) {
  int32_t outputWidth = resampler->outputWidth;
  int64_t weight = outputWidth;
  int64_t* sums = resampler->rowSums;
  int32_t x = 0;  // the next input pixel not yet counted
  for (int32_t column = 0; column < outputWidth; column++, sums += channels) {
    int32_t end = resampler->columnEnds[column];
    int64_t split = resampler->columnSplits[column];
    if (channels == 1) {
      sums[0] += int64_t(sumBytes(row + x, end - x)) * weight;
      x = end;
    } else {
      Inside inside[channels];
      for (int c = 0; c < channels; c++) inside[c] = 0;
      for (const unsigned char* pixel = row + size_t(x) * channels; x < end; x++, pixel += channels) {
        for (int c = 0; c < channels; c++) inside[c] += pixel[c];
      }
      for (int c = 0; c < channels; c++) sums[c] += int64_t(inside[c]) * weight;
    }
    if (split == 0) continue;
    // The straddling pixel: its left part ends this column, the rest opens
    // the next one.
    const unsigned char* pixel = row + size_t(x) * channels;
    for (int c = 0; c < channels; c++) {
      sums[c] += split * pixel[c];
      sums[channels + c] += (weight - split) * pixel[c];
    }
    x++;
  }
}

// The row sums start from zero; a column's share of a straddling pixel is
// added before the column's own pixels.
void sumRow(AreaResampler* resampler, const unsigned char* row) {
  std::memset(resampler->rowSums, 0, sizeof(int64_t) * size_t(resampler->outputWidth) * size_t(resampler->channels));
  bool narrow = int64_t(resampler->inputWidth) / resampler->outputWidth + 1 < int64_t(UINT32_MAX / 255);
  if (resampler->channels == 1 && narrow) sumRowOf<1, uint32_t>(resampler, row);
  else if (resampler->channels == 1) sumRowOf<1, uint64_t>(resampler, row);
  else if (narrow) sumRowOf<3, uint32_t>(resampler, row);
  else sumRowOf<3, uint64_t>(resampler, row);
}

// Writes the current output row as rounded means and moves the next row's
// sums up.
void emitRow(AreaResampler* resampler) {
  size_t rowValues = size_t(resampler->outputWidth) * size_t(resampler->channels);
  double area = double(resampler->inputWidth) * double(resampler->inputHeight);
  unsigned char* out = resampler->pixels + rowValues * size_t(resampler->outputRowsDone);
  for (size_t k = 0; k < rowValues; k++) {
    double mean = resampler->sums[k] / area + 0.5;
    out[k] = (unsigned char)(mean >= 255.0 ? 255 : mean <= 0.0 ? 0 : int(mean));
  }
  std::memmove(resampler->sums, resampler->sums + rowValues, sizeof(double) * rowValues);
  std::memset(resampler->sums + rowValues, 0, sizeof(double) * rowValues);
  resampler->outputRowsDone++;
}

}  // namespace

void areaResamplerTakeRow(AreaResampler* resampler, const unsigned char* row) {
  int64_t inputHeight = resampler->inputHeight, outputHeight = resampler->outputHeight;
  size_t rowValues = size_t(resampler->outputWidth) * size_t(resampler->channels);
  int64_t start, end, boundary, first;
  if (resampler->pixels == nullptr || resampler->rowsTaken >= resampler->inputHeight) return;
  sumRow(resampler, row);
  start = int64_t(resampler->rowsTaken) * outputHeight;
  end = start + outputHeight;
  boundary = (int64_t(resampler->outputRowsDone) + 1) * inputHeight;
  first = end <= boundary ? outputHeight : boundary - start;
  for (size_t k = 0; k < rowValues; k++) {
    resampler->sums[k] += double(resampler->rowSums[k]) * double(first);
    if (first < outputHeight)
      resampler->sums[rowValues + k] += double(resampler->rowSums[k]) * double(outputHeight - first);
  }
  resampler->rowsTaken++;
  if (end >= boundary) emitRow(resampler);
}

int areaResamplerDone(const AreaResampler* resampler) {
  return resampler->pixels != nullptr && resampler->rowsTaken == resampler->inputHeight &&
         resampler->outputRowsDone == resampler->outputHeight;
}

void areaResamplerRelease(AreaResampler* resampler) {
  std::free(resampler->rowSums);
  std::free(resampler->columnEnds);
  std::free(resampler->columnSplits);
  resampler->columnEnds = nullptr;
  resampler->columnSplits = nullptr;
  std::free(resampler->sums);
  std::free(resampler->pixels);
  resampler->rowSums = nullptr;
  resampler->sums = nullptr;
  resampler->pixels = nullptr;
}
