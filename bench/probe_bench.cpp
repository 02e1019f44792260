// fltInfo throughput: the host opens the file, the module probes it, the
// host closes it. The writer's prologue is what the raster probe reads;
// a DOS EPS probe goes on to the TIFF sibling's fltInfo on the preview.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_setup.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/host/host.h"

namespace {

// Probes `path` once per iteration and checks the format code.
void probeFile(benchmark::State& state, const std::string& path, int32_t expectedFormat) {
  const BenchSetup& setup = benchSetup();
  unsigned char imageInfo[IMAGE_INFO_SIZE] = {};
  if (!setup.problem.empty()) {
    state.SkipWithError(setup.problem.c_str());
    return;
  }
  for (auto _ : state) {
    int32_t result = hostProbe(&setup.filter, path.c_str(), imageInfo);
    if (result != RES_SUCCESS || recordGet32(imageInfo, ImageInfoField::format) != expectedFormat) {
      state.SkipWithError("fltInfo did not recognise the file");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_ProbeWriterEps(benchmark::State& state) { probeFile(state, benchSetup().greyEps, FMT_EPS_RASTER); }

void BM_ProbeTiffPreview(benchmark::State& state) {
  probeFile(state, benchSetup().tiffPreviewEps, FMT_EPS_TIFF_PREVIEW);
}

}  // namespace

BENCHMARK(BM_ProbeWriterEps)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ProbeTiffPreview)->Unit(benchmark::kMicrosecond)->UseRealTime();
