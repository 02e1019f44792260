// The fuzz targets by name; each name is also the folder of the target's
// seeds (fuzz/seeds/<name>/) and regressions (fuzz/regressions/<name>/).
#include <cstring>

#include "fuzz/fuzz_cases.h"

const FuzzTarget FUZZ_TARGETS[] = {
    {"probe", fuzzProbeCase},
    {"raster_load", fuzzRasterLoadCase},
    {"preview_tiff", fuzzPreviewTiffCase},
    {"preview_wmf", fuzzPreviewWmfCase},
    {"statements", fuzzStatementsCase},
    {"save", fuzzSaveCase},
    {"flate_decode", fuzzFlateDecodeCase},
    {"lzw_decode", fuzzLzwDecodeCase},
    {"ccitt_decode", fuzzCcittFaxDecodeCase},
#if defined(EPS_HAVE_DCT_DECODE)
    {"dct_decode", fuzzDctDecodeCase},
#endif
    {"epsi", fuzzEpsiCase},
    {"psimage", fuzzPsimageCase},
    {"paint", fuzzPaintCase},
};
const int FUZZ_TARGET_COUNT = int(sizeof FUZZ_TARGETS / sizeof FUZZ_TARGETS[0]);

const FuzzTarget* fuzzFindTarget(const char* name) {
  const FuzzTarget* found = nullptr;
  for (int index = 0; index < FUZZ_TARGET_COUNT && found == nullptr; index++) {
    if (std::strcmp(FUZZ_TARGETS[index].name, name) == 0) found = &FUZZ_TARGETS[index];
  }
  return found;
}
