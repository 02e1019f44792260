// fltLoad throughput on large hexadecimal rasters, through the host's
// loading path (InfoCallback probe, the module's own probe, decode, every
// row stored into a host bitmap), for three read buffer sizes.
#include <benchmark/benchmark.h>

#include "bench/bench_inputs.h"
#include "bench/bench_load.h"
#include "bench/bench_setup.h"

namespace {

// 2000 x 2000 8-bit grey, as the module's writer wrote it.
void BM_LoadGrey(benchmark::State& state) {
  benchLoadFile(state, benchSetup().greyEps, BENCH_GREY_SIZE, int32_t(state.range(0)), "hexMB");
}

// 1000 x 1000 24-bit, drawn by colorimage.
void BM_LoadColour(benchmark::State& state) {
  benchLoadFile(state, benchSetup().colourEps, BENCH_COLOUR_SIZE, int32_t(state.range(0)), "hexMB");
}

}  // namespace

BENCHMARK(BM_LoadGrey)
    ->ArgName("readBuffer")
    ->Arg(512)
    ->Arg(4096)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadColour)
    ->ArgName("readBuffer")
    ->Arg(512)
    ->Arg(4096)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
