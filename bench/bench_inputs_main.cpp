// bench_inputs FOLDER: writes the benchmark inputs into FOLDER for
// scripts/bench, which times whole commands on them: grey.pgm (the grey
// source image), grey.eps (written from it by fltSave, 2000 x 2000),
// colour.eps (colorimage 1000 x 1000) and preview.eps (DOS EPS with a
// 2000 x 2000 grey TIFF preview).
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_inputs.h"
#include "interface/codes.h"
#include "toolkit/host/host.h"

namespace {

// The grey source image as a binary PGM, for timing a save from a file.
bool writeGreyPgm(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::string row(size_t(BENCH_GREY_SIZE), '\0');
  out << "P5\n" << BENCH_GREY_SIZE << " " << BENCH_GREY_SIZE << "\n255\n";
  for (int32_t y = 0; y < BENCH_GREY_SIZE; y++) {
    for (int32_t x = 0; x < BENCH_GREY_SIZE; x++) row[size_t(x)] = char(benchGreyPixel(x, y));
    out.write(row.data(), std::streamsize(row.size()));
  }
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  int status = 1;
  HostFilter filter = {};
  std::string folder;
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_inputs FOLDER\n");
    return 2;
  }
  folder = argv[1];
  if (!hostOpenFilter(hostDefaultModulePath(), &filter)) {
    std::fprintf(stderr, "bench_inputs: cannot load %s\n", hostDefaultModulePath());
    goto cleanup;
  }
  if (!writeGreyPgm(folder + "/grey.pgm") || benchWriteGreyEps(&filter, folder + "/grey.eps") != RES_SUCCESS ||
      !benchWriteColourEps(folder + "/colour.eps") || !benchWriteTiffPreviewEps(folder + "/preview.eps", 1)) {
    std::fprintf(stderr, "bench_inputs: cannot write the inputs into %s\n", folder.c_str());
    goto cleanup;
  }
  status = 0;
cleanup:
  hostCloseFilter(&filter);
  return status;
}
