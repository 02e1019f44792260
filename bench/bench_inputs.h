// The inputs the benchmarks run on, made by the module itself (its writer)
// or by hand the way other PostScript producers write rasters: a large
// 8-bit grey EPS, a 24-bit colorimage EPS, and DOS EPS files that carry a
// TIFF preview. Shared by the benchmark binary and bench_inputs, which
// writes the same files for scripts/bench.
#pragma once

#include <cstdint>
#include <string>

#include "bench/grey_pattern.h"
#include "toolkit/host/host.h"

constexpr int32_t BENCH_GREY_SIZE = 2000;     // the grey image is 2000 x 2000
constexpr int32_t BENCH_COLOUR_SIZE = 1000;   // the colour image is 1000 x 1000
constexpr int32_t BENCH_PREVIEW_SIZE = 2000;  // the TIFF preview is 2000 x 2000 grey

// Makes an 8-bit bitmap of width x height filled with benchGreyPixel;
// returns 1, or 0 when the kernel gave no storage.
int benchMakeGreyBitmap(unsigned char* bitmap, int32_t width, int32_t height);

// Writes `path` with the filter's fltSave from a BENCH_GREY_SIZE square
// grey bitmap; returns fltSave's result.
int32_t benchWriteGreyEps(const HostFilter* filter, const std::string& path);

// Writes a hand-made EPS whose raster is drawn by "false 3 colorimage",
// BENCH_COLOUR_SIZE square, rows of R, G, B in 120-digit lines; true on
// success.
bool benchWriteColourEps(const std::string& path);

// Writes a DOS EPS file whose TIFF preview is a BENCH_PREVIEW_SIZE square
// 8-bit grey image with the given libtiff compression (1 none, 5 LZW),
// in strips of 64 rows; true on success.
bool benchWriteTiffPreviewEps(const std::string& path, int compression);

// Size of the file at `path` in bytes, or -1.
int64_t benchFileSize(const std::string& path);

// A fresh folder under /tmp for one run, removed at exit.
const std::string& benchFolder();
