// The floor under the text scan: the same 1 MiB prologue read through
// KernelRead one byte per call, as the statement reader reads it, with
// nothing done with the bytes. BM_ProbeLongPrologue over this is the share
// of the module's own work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_inputs.h"
#include "bench/prologue_text.h"
#include "kernel/kernel_services.h"

namespace {

void BM_KernelReadOneByte(benchmark::State& state) {
  static const std::string& path = *new std::string(benchFolder() + "/prologue-bytes.eps");
  std::string text = drawingPrologue();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
    state.SkipWithError("cannot write the prologue file");
    return;
  }
  for (auto _ : state) {
    int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
    unsigned char byte = 0;
    int64_t count = 0;
    if (handle < 0) {
      state.SkipWithError("KernelOpen failed");
      break;
    }
    while (KernelRead(handle, &byte, 1) == 1) count++;
    KernelClose(handle);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK(BM_KernelReadOneByte)->Unit(benchmark::kMillisecond)->UseRealTime();
