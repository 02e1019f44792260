// DOS EPS preview loads: the module hands the TIFF section to the TIFF
// sibling under section redirection, and the sibling delivers the rows.
#include <benchmark/benchmark.h>

#include "bench/bench_inputs.h"
#include "bench/bench_load.h"
#include "bench/bench_setup.h"

namespace {

// 2000 x 2000 8-bit grey TIFF preview, uncompressed, in 64-row strips.
void BM_LoadTiffPreview(benchmark::State& state) {
  benchLoadFile(state, benchSetup().tiffPreviewEps, BENCH_PREVIEW_SIZE, 4096, "fileMB");
}

// The same preview LZW-compressed.
void BM_LoadTiffPreviewLzw(benchmark::State& state) {
  benchLoadFile(state, benchSetup().lzwPreviewEps, BENCH_PREVIEW_SIZE, 4096, "fileMB");
}

}  // namespace

BENCHMARK(BM_LoadTiffPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadTiffPreviewLzw)->Unit(benchmark::kMillisecond)->UseRealTime();
