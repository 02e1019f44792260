// fltInfo throughput: the host opens the file, the module probes it, the
// host closes it. The writer's prologue is what the raster probe reads;
// a DOS EPS probe goes on to the TIFF sibling's fltInfo on the preview.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_inputs.h"
#include "bench/bench_setup.h"
#include "bench/prologue_text.h"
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

namespace {

// A prologue before the statement that draws a small raster, probed in
// turn: reports header text per second.
void probePrologue(benchmark::State& state, const std::string& name, std::string text) {
  const BenchSetup& setup = benchSetup();
  if (!setup.problem.empty()) {
    state.SkipWithError(setup.problem.c_str());
    return;
  }
  const std::string path = benchFolder() + "/" + name;
  int64_t prologueBytes = int64_t(text.size());
  text += "%%BoundingBox: 0 0 10 10\r\n/width 8 def\r\n/height 8 def\r\n/picstr width string def\r\n"
          "width height 8 [width 0 0 height neg 0 height] {currentfile picstr readhexstring pop} image\r\n";
  for (int row = 0; row < 8; row++) text += "00112233445566778899AABBCCDDEEFF\r\n";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
    state.SkipWithError("cannot write the prologue file");
    return;
  }
  probeFile(state, path, FMT_EPS_RASTER);
  state.SetBytesProcessed(int64_t(state.iterations()) * prologueBytes);
}

// 1 MiB of prologue (comments and painting, no definitions): the text
// scan's throughput over statements it only searches.
void BM_ProbeLongPrologue(benchmark::State& state) { probePrologue(state, "prologue.eps", drawingPrologue()); }

// 1 MiB of "/name value def" lines: the throughput with every statement
// stored in the definition table.
void BM_ProbeDefinitionPrologue(benchmark::State& state) {
  probePrologue(state, "definitions.eps", definitionPrologue());
}

}  // namespace

BENCHMARK(BM_ProbeLongPrologue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProbeDefinitionPrologue)->Unit(benchmark::kMillisecond)->UseRealTime();
