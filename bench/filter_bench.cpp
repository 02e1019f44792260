// Decode speed of the filters of psimage/filters, in decoded bytes per
// second: each iteration opens a filter over compressed data in memory,
// reads it to its end in 64 KiB reads and closes it.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "psimage/filters/decode_filters.h"

#if defined(EPS_HAVE_DCT_DECODE)
#include <jpeglib.h>
#endif

namespace {

typedef int32_t (*FilterOpen)(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
typedef void (*FilterClose)(ByteSource* decoded);

struct MemorySource {
  const std::string* data;
  size_t position;
};

int32_t memoryRead(void* context, unsigned char* out, int32_t capacity) {
  MemorySource* source = static_cast<MemorySource*>(context);
  size_t count = source->data->size() - source->position;
  if (count > size_t(capacity)) count = size_t(capacity);
  std::memcpy(out, source->data->data() + source->position, count);
  source->position += count;
  return int32_t(count);
}

FilterParameters benchParameters() {
  FilterParameters parameters;
  std::memset(&parameters, 0, sizeof parameters);
  parameters.predictor = 1;
  parameters.colors = 1;
  parameters.bitsPerComponent = 8;
  parameters.columns = 1;
  parameters.earlyChange = 1;
  parameters.colorTransform = -1;
  parameters.endOfBlock = 1;
  parameters.outputBudget = int64_t(1) << 40;
  return parameters;
}

// The bytes of `name` in the filter tests' data folder; empty when it is
// missing.
std::string filterDataFile(const char* name) {
  std::ifstream in(std::string(EPS_FILTER_DATA) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// An image-like pattern: smooth gradients with some texture.
std::string imagePattern(int32_t width, int32_t height, int32_t components) {
  std::string out(size_t(width) * height * components, '\0');
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++)
      for (int32_t c = 0; c < components; c++)
        out[(size_t(y) * width + x) * components + c] = char((x * (c + 1) + y * 3 + ((x * y) >> 7)) & 255);
  return out;
}

std::string deflate(const std::string& data) {
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 6);
  out.resize(size);
  return out;
}

void decodeLoop(benchmark::State& state, FilterOpen open, FilterClose close, const std::string& packed,
                const FilterParameters& parameters) {
  std::vector<unsigned char> buffer(65536);
  int64_t total = 0;
  for (auto _ : state) {
    MemorySource source{&packed, 0};
    ByteSource below{memoryRead, &source};
    ByteSource decoded{nullptr, nullptr};
    int32_t count = 1;
    if (open(&below, &parameters, &decoded) != RES_SUCCESS) {
      state.SkipWithError("the filter did not open");
      break;
    }
    while ((count = decoded.read(decoded.context, buffer.data(), int32_t(buffer.size()))) > 0) total += count;
    close(&decoded);
    if (count != 0) {
      state.SkipWithError("the data did not decode");
      break;
    }
  }
  state.SetBytesProcessed(total);
}

constexpr int32_t WIDTH = 2048;
constexpr int32_t HEIGHT = 1024;

void BM_FlateDecode(benchmark::State& state) {
  static const std::string packed = deflate(imagePattern(WIDTH, HEIGHT, 3));
  decodeLoop(state, flateDecodeOpen, flateDecodeClose, packed, benchParameters());
}

// PNG rows with the Paeth filter, the costliest to undo.
void BM_FlateDecodePngPaeth(benchmark::State& state) {
  static const std::string packed = [] {
    std::string raw = imagePattern(WIDTH, HEIGHT, 3);
    std::string coded;
    size_t rowBytes = size_t(WIDTH) * 3;
    for (size_t start = 0; start < raw.size(); start += rowBytes) {
      coded.push_back(4);
      for (size_t index = 0; index < rowBytes; index++) {
        int left = index >= 3 ? uint8_t(raw[start + index - 3]) : 0;
        int up = start > 0 ? uint8_t(raw[start + index - rowBytes]) : 0;
        int upperLeft = start > 0 && index >= 3 ? uint8_t(raw[start + index - rowBytes - 3]) : 0;
        int p = left + up - upperLeft;
        int pa = p > left ? p - left : left - p, pb = p > up ? p - up : up - p;
        int pc = p > upperLeft ? p - upperLeft : upperLeft - p;
        int prediction = pa <= pb && pa <= pc ? left : pb <= pc ? up : upperLeft;
        coded.push_back(char(uint8_t(raw[start + index]) - prediction));
      }
    }
    return deflate(coded);
  }();
  FilterParameters parameters = benchParameters();
  parameters.predictor = 15;
  parameters.colors = 3;
  parameters.columns = WIDTH;
  decodeLoop(state, flateDecodeOpen, flateDecodeClose, packed, parameters);
}

// Ghostscript's LZWEncode output of the filter tests' data, about 86 KB decoded.
void BM_LzwDecode(benchmark::State& state) {
  static const std::string packed = filterDataFile("plain_gs.lzw");
  if (packed.empty()) {
    state.SkipWithError("plain_gs.lzw is missing");
    return;
  }
  decodeLoop(state, lzwDecodeOpen, lzwDecodeClose, packed, benchParameters());
}

// Ghostscript's Group 4 coding of a 1728 x 60 page of the filter tests.
void BM_CcittFaxDecodeGroup4(benchmark::State& state) {
  static const std::string packed = filterDataFile("fax/g4_wide.fax");
  FilterParameters parameters = benchParameters();
  parameters.k = -1;
  parameters.columns = 1728;
  if (packed.empty()) {
    state.SkipWithError("g4_wide.fax is missing");
    return;
  }
  decodeLoop(state, ccittFaxDecodeOpen, ccittFaxDecodeClose, packed, parameters);
}

#if defined(EPS_HAVE_DCT_DECODE)
// A 2048 x 1024 YCbCr 4:2:0 JPEG at quality 85, decoded to RGB.
void BM_DctDecode(benchmark::State& state) {
  static const std::string packed = [] {
    std::string raw = imagePattern(WIDTH, HEIGHT, 3);
    jpeg_compress_struct compress;
    jpeg_error_mgr errors;
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    jpeg_mem_dest(&compress, &memory, &size);
    compress.image_width = WIDTH;
    compress.image_height = HEIGHT;
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 85, TRUE);
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < compress.image_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(&raw[size_t(compress.next_scanline) * WIDTH * 3]);
      jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    std::string out(reinterpret_cast<char*>(memory), size);
    jpeg_destroy_compress(&compress);
    free(memory);
    return out;
  }();
  decodeLoop(state, dctDecodeOpen, dctDecodeClose, packed, benchParameters());
}
BENCHMARK(BM_DctDecode)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_FlateDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlateDecodePngPaeth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CcittFaxDecodeGroup4)->Unit(benchmark::kMillisecond);
