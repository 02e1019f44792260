// Loads the module and writes the inputs on first use; the module stays
// loaded until the process ends.
#include "bench/bench_setup.h"

#include "bench/bench_inputs.h"
#include "interface/codes.h"

namespace {

// Fills `setup`, stopping at the first step that fails and saying which.
void makeSetup(BenchSetup* setup) {
  const std::string& folder = benchFolder();
  setup->greyEps = folder + "/grey2000.eps";
  setup->colourEps = folder + "/colour1000.eps";
  setup->tiffPreviewEps = folder + "/preview-none.eps";
  setup->lzwPreviewEps = folder + "/preview-lzw.eps";
  if (!hostOpenFilter(hostDefaultModulePath(), &setup->filter)) {
    setup->problem = std::string("cannot load ") + hostDefaultModulePath();
  } else if (benchWriteGreyEps(&setup->filter, setup->greyEps) != RES_SUCCESS) {
    setup->problem = "fltSave could not write " + setup->greyEps;
  } else if (!benchWriteColourEps(setup->colourEps)) {
    setup->problem = "cannot write " + setup->colourEps;
  } else if (!benchWriteTiffPreviewEps(setup->tiffPreviewEps, 1) ||
             !benchWriteTiffPreviewEps(setup->lzwPreviewEps, 5)) {
    setup->problem = "cannot write the TIFF preview files";
  }
}

}  // namespace

const BenchSetup& benchSetup() {
  static const BenchSetup& setup = *[] {
    BenchSetup* made = new BenchSetup();
    makeSetup(made);
    return made;
  }();
  return setup;
}
