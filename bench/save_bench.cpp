// fltSave throughput: a 2000 x 2000 8-bit grey bitmap written as EPS
// through the host's conversion functions, the file recreated each time.
#include <benchmark/benchmark.h>

#include "bench/bench_inputs.h"
#include "bench/bench_setup.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/host/host.h"

namespace {

void BM_SaveGrey(benchmark::State& state) {
  const BenchSetup& setup = benchSetup();
  std::string path = benchFolder() + "/saved.eps";
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  if (!setup.problem.empty()) {
    state.SkipWithError(setup.problem.c_str());
    return;
  }
  if (!benchMakeGreyBitmap(bitmap, BENCH_GREY_SIZE, BENCH_GREY_SIZE)) {
    state.SkipWithError("no bitmap storage");
    return;
  }
  for (auto _ : state) {
    if (hostSave(&setup.filter, path.c_str(), bitmap) != RES_SUCCESS) {
      state.SkipWithError("fltSave failed");
      break;
    }
  }
  int64_t fileBytes = benchFileSize(path);
  hostBitmapRelease(bitmap);
  state.SetBytesProcessed(int64_t(state.iterations()) * fileBytes);
  state.counters["outMB"] = benchmark::Counter(double(fileBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rows"] = benchmark::Counter(double(BENCH_GREY_SIZE), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_SaveGrey)->Unit(benchmark::kMillisecond)->UseRealTime();
