// fltSave throughput: a 2000 x 2000 8-bit grey bitmap written as EPS
// through the host's conversion functions, the file recreated each time;
// in the writer's default form, and in each form a host can choose through
// fltOptions (the colour forms from the same grey bitmap, widened by the
// host's conversion).
#include <benchmark/benchmark.h>

#include "bench/bench_inputs.h"
#include "bench/bench_setup.h"
#include "interface/codes.h"
#include "interface/options_record.h"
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

// One of the chosen forms: range(0) the form, range(1) the compression.
void BM_SaveForm(benchmark::State& state) {
  const BenchSetup& setup = benchSetup();
  std::string path = benchFolder() + "/saved-form.eps";
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  int32_t form = int32_t(state.range(0));
  HostOptions options = {0, 0, 300, form, int32_t(state.range(1))};
  HostOptions defaults = {};
  if (!setup.problem.empty()) {
    state.SkipWithError(setup.problem.c_str());
    return;
  }
  if (!benchMakeGreyBitmap(bitmap, BENCH_GREY_SIZE, BENCH_GREY_SIZE)) {
    state.SkipWithError("no bitmap storage");
    return;
  }
  if (hostSetOptions(&setup.filter, &options) != RES_SUCCESS) {
    state.SkipWithError("fltOptions refused the options");
    hostBitmapRelease(bitmap);
    return;
  }
  for (auto _ : state) {
    if (hostSaveAtDepth(&setup.filter, path.c_str(), bitmap, form == OPTIONS_FORM_COLOUR ? 24 : 8) != RES_SUCCESS) {
      state.SkipWithError("fltSave failed");
      break;
    }
  }
  hostSetOptions(&setup.filter, &defaults);
  int64_t fileBytes = benchFileSize(path);
  hostBitmapRelease(bitmap);
  state.counters["outMB"] = benchmark::Counter(double(fileBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pixels"] = benchmark::Counter(double(BENCH_GREY_SIZE) * BENCH_GREY_SIZE,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_SaveGrey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveForm)
    ->ArgNames({"form", "compression"})
    ->Args({OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_HEX})
    ->Args({OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_HEX})
    ->Args({OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_RUNLENGTH})
    ->Args({OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_RUNLENGTH})
    ->Args({OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_FLATE})
    ->Args({OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_FLATE})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
