// Synthetic pages painted through the device, compared with Ghostscript's
// renderings of the same PostScript: whole pages at 72 dpi under the page
// tolerance, exact features against a 4x rendering reduced by 4 under the
// strict one. The faults a wrong device would make must fail the same
// comparison.
#include <gtest/gtest.h>

#include "tests/paint/paint_test_support.h"
#include "tests/paint/scene_reader.h"
#include "tests/support/test_files.h"

namespace {

const std::string PAGES = std::string(PAINT_TEST_DIR) + "/pages/";
const std::string EXPECTED = std::string(PAINT_TEST_DIR) + "/expected/";

struct PageRun {
  SceneResult scene;
  CompareResult compared;
};

// Paints page `name` with `faults` and compares it with its expected image
// under the tolerance its name calls for (exact-* strict, others whole-page).
PageRun runPage(const std::string& name, const SceneFaults& faults) {
  PageRun run;
  CompareImage expected;
  EXPECT_TRUE(readPnmFile(EXPECTED + name + ".ppm", &expected)) << name;
  PaintDevice device;
  run.scene = paintScene(readPageFile(PAGES + name + ".eps"), 1.0, PAINT_FORMAT_RGB, faults, &device);
  CompareImage actual = deviceImage(device);
  paintDeviceClose(&device);
  bool exact = name.compare(0, 6, "exact-") == 0;
  run.compared = compareImages(actual, expected, exact ? EXACT_TOLERANCE : PAGE_TOLERANCE);
  if (!run.compared.matches) writePnmFile(testPath(name + ".ppm"), actual);
  return run;
}

class PaintPage : public testing::TestWithParam<const char*> {};

TEST_P(PaintPage, MatchesGhostscript) {
  PageRun run = runPage(GetParam(), SceneFaults());
  EXPECT_EQ(run.scene.error, "");
  EXPECT_EQ(run.scene.paint, PAINT_OK);
  EXPECT_TRUE(run.compared.matches) << run.compared.differing << " pixels differ (" << 100 * run.compared.fraction
                                    << " %)";
}

INSTANTIATE_TEST_SUITE_P(Pages, PaintPage,
                         testing::Values("exact-joins", "exact-caps", "exact-dash", "exact-evenodd", "exact-clip",
                                         "exact-stroke-ctm", "exact-image", "page-thin", "page-figure"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

struct FaultCase {
  const char* page;
  const char* what;
  SceneFaults faults;
};

SceneFaults fault(void (*plant)(SceneFaults*)) {
  SceneFaults faults;
  plant(&faults);
  return faults;
}

// Each planted fault, on the page that shows it, must fail the comparison
// the faultless device passes.
TEST(PaintFaults, ComparisonSeesEachFault) {
  const FaultCase cases[] = {
      {"exact-joins", "bevel for miter", fault([](SceneFaults* f) { f->bevelForMiter = true; })},
      {"exact-dash", "dash phase off by 2", fault([](SceneFaults* f) { f->dashPhaseShift = 2; })},
      {"exact-clip", "clip missing", fault([](SceneFaults* f) { f->dropClips = true; })},
      {"exact-evenodd", "fill for eofill", fault([](SceneFaults* f) { f->fillForEofill = true; })},
  };
  for (const FaultCase& c : cases) {
    PageRun run = runPage(c.page, c.faults);
    EXPECT_FALSE(run.compared.matches) << c.what << ": only " << run.compared.differing << " pixels differ";
  }
}

}  // namespace
