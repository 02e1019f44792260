// Small representative inputs for the fault sweeps and the thread stress:
// one file for each way the module reads an image, and bitmaps to save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/host/host.h"

struct SampleFile {
  std::string name;
  std::string path;
  int32_t format;  // the format code the probe reports
};

// Writes into `folder`:
//   writer_raster  - the module's own fltSave output for a 13 x 7 grey bitmap;
//   gray8_defs     - a hand-made 8-bit "image" with symbolic operands, a
//                    "bind def" alias and mixed-case digits, CR LF lines;
//   color24        - "false 3 colorimage", LF lines;
//   bilevel_gsave  - a 1-bit "gsave ... image grestore" whose width and
//                    height come from the image matrix;
//   tiff_preview   - a DOS EPS file with an LZW grey TIFF preview;
//   wmf_preview    - a DOS EPS file with an 8-bit WMF preview in two bands;
//   rle8_preview_shrunk - a DOS EPS file whose RLE8 WMF preview is drawn
//                    at half size;
//   gray8_def_own_line - definitions closed by "def" alone on a line.
//   epsi_preview   - a 2-bit EPSI preview after PostScript without a raster;
//   region_tiff_preview - a DOS EPS file with a planar, tiled LZW RGB TIFF
//                    preview (the TIFF filter's region reader).
// Returns them in that order; an empty list when the writer failed.
std::vector<SampleFile> writeSampleFiles(const HostFilter* filter, const std::string& folder);

// Sets `bitmap` up as a width x height 8-bit grey bitmap (no palette)
// whose pixels follow a pattern chosen by `seed`. Returns 1 on success.
int makeSampleBitmap(unsigned char* bitmap, int32_t width, int32_t height, int32_t seed);
