// One timed fltLoad loop, shared by the raster and the preview benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

// Loads `path` once per iteration through hostLoad with a read buffer of
// `readBufferSize` bytes, into a fresh host bitmap that stores every row,
// and checks that `expectedRows` rows arrived. Reports the file's bytes
// per second (as `bytesLabel`, in decimal megabytes) and rows per second.
void benchLoadFile(benchmark::State& state, const std::string& path, int32_t expectedRows, int32_t readBufferSize,
                   const char* bytesLabel);
