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
  resampler->sums = static_cast<double*>(std::calloc(rowValues * 2, sizeof(double)));
  resampler->pixels = static_cast<unsigned char*>(std::malloc(rowValues * size_t(outputHeight)));
  if (resampler->rowSums == nullptr || resampler->sums == nullptr || resampler->pixels == nullptr) {
    areaResamplerRelease(resampler);
    return 0;
  }
  return 1;
}

namespace {

// Sums one input row of `channels` (1 or 3, a constant in each copy)
// into output columns, each input pixel weighted by the units it shares
// with each column. The pixels wholly inside a column are added as they
// are and the sum weighted once when the column is left; only the pixel
// that straddles a column edge is split. The edge moves by inputWidth
// units a column, so no division is needed. `Inside` holds the sum of one
// column's whole pixels (32 bits where a column is narrow enough).
template <int channels, typename Inside>
void sumRowOf(AreaResampler* resampler, const unsigned char* row) {
  int64_t inputWidth = resampler->inputWidth, outputWidth = resampler->outputWidth;
  int64_t* sums = resampler->rowSums;
  int64_t boundary = inputWidth;  // the right edge of the current column
  int64_t end = 0;                // the right edge of the current pixel
  Inside inside[channels];        // pixels wholly inside the current column
  for (int c = 0; c < channels; c++) inside[c] = 0;
  for (int64_t x = 0; x < inputWidth; x++, row += channels) {
    end += outputWidth;
    if (end < boundary) {
      for (int c = 0; c < channels; c++) inside[c] += row[c];
      continue;
    }
    // The pixel reaches the column's edge: what lies left of it ends the
    // column, the rest opens the next one.
    int64_t first = outputWidth - (end - boundary);
    for (int c = 0; c < channels; c++) {
      sums[c] += int64_t(inside[c]) * outputWidth + first * row[c];
      inside[c] = 0;
      if (end > boundary) sums[channels + c] += (outputWidth - first) * row[c];
    }
    sums += channels;
    boundary += inputWidth;
  }
}

// The row sums start from zero; a column's share of a straddling pixel may
// be added before the column's own pixels.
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
    if (first < outputHeight) resampler->sums[rowValues + k] += double(resampler->rowSums[k]) * double(outputHeight - first);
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
  std::free(resampler->sums);
  std::free(resampler->pixels);
  resampler->rowSums = nullptr;
  resampler->sums = nullptr;
  resampler->pixels = nullptr;
}
