// In-process hexadecimal decoding, path by path: a writer-layout text of
// 4 MB (120-digit lines with CR LF) decoded into 2000-byte rows, the way
// the raster loader calls the decoder. Reports hexadecimal text per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "hex/hex_decode.h"

namespace {

constexpr int32_t ROW_BYTES = 2000;
constexpr int32_t ROWS = 1000;

// The writer's layout of ROWS rows of ROW_BYTES bytes.
const std::string& writerLayoutText() {
  static const std::string& text = *new std::string(writerHexRows(ROW_BYTES, ROWS));
  return text;
}

void BM_HexDecode(benchmark::State& state) {
  HexDecodePath path = HexDecodePath(state.range(0));
  const std::string& text = writerLayoutText();
  std::vector<unsigned char> row(ROW_BYTES);
  if (path > hexBestPath()) {
    state.SkipWithError("the processor lacks this path");
    return;
  }
  for (auto _ : state) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
    int32_t left = int32_t(text.size());
    for (int32_t y = 0; y < ROWS; y++) {
      int32_t pending = HEX_NO_PENDING_DIGIT;
      HexDecodeProgress progress = hexDecodeWith(path, in, left, row.data(), ROW_BYTES, &pending);
      in += progress.consumed;
      left -= progress.consumed;
    }
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK(BM_HexDecode)->ArgName("path")->DenseRange(HEX_PATH_SCALAR, HEX_PATH_AVX2)->Unit(benchmark::kMillisecond);
