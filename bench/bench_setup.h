// What every benchmark shares: the EPS module loaded once the way a host
// loads it, and the input files made once per run.
#pragma once

#include <string>

#include "toolkit/host/host.h"

struct BenchSetup {
  HostFilter filter;           // KVXEPSFM.DLL from the binary folder
  std::string greyEps;         // writer-made, 2000 x 2000 8-bit grey
  std::string colourEps;       // hand-made colorimage, 1000 x 1000 24-bit
  std::string tiffPreviewEps;  // DOS EPS, uncompressed 2000 x 2000 grey TIFF preview
  std::string lzwPreviewEps;   // the same preview LZW-compressed
  std::string problem;         // empty, or why the set-up failed
};

// The run's set-up, made on first use.
const BenchSetup& benchSetup();
