// The timed load loop.
#include "bench/bench_load.h"

#include "bench/bench_inputs.h"
#include "bench/bench_setup.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/host/host.h"

void benchLoadFile(benchmark::State& state, const std::string& path, int32_t expectedRows, int32_t readBufferSize,
                   const char* bytesLabel) {
  const BenchSetup& setup = benchSetup();
  HostLoadOptions options = {readBufferSize, 1, nullptr, nullptr};
  int64_t fileBytes = benchFileSize(path);
  if (!setup.problem.empty()) {
    state.SkipWithError(setup.problem.c_str());
    return;
  }
  for (auto _ : state) {
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    int32_t result = hostLoad(&setup.filter, path.c_str(), bitmap, &options);
    int32_t rows = recordGet32(bitmap, BitmapField::height);
    hostBitmapRelease(bitmap);
    if (result != RES_SUCCESS || rows != expectedRows) {
      state.SkipWithError("fltLoad failed or delivered another size");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * fileBytes);
  state.counters[bytesLabel] =
      benchmark::Counter(double(fileBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rows"] = benchmark::Counter(double(expectedRows), benchmark::Counter::kIsIterationInvariantRate);
}
