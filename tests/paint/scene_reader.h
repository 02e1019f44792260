// The test pages' own small language side: reads a page written in a
// plain subset of PostScript (numbers, [arrays], <hex strings>, true/false
// and the path, painting, state and image operators the pages use) and
// paints it through the painting device, as the evaluator will: user space
// transformed to device space here, the matrix handed to strokes, images
// placed by their image matrix and the CTM. Ghostscript renders the same
// files for the expected images (tests/paint/make_expected.sh).
#pragma once

#include <cstdint>
#include <string>

#include "psimage/paint/paint_device.h"

// Faults a test can plant in the reading, to show the comparison sees them.
struct SceneFaults {
  bool bevelForMiter = false;   // miter joins drawn as bevels
  double dashPhaseShift = 0;    // added to every dash phase
  bool dropClips = false;       // clip and eoclip do nothing
  bool fillForEofill = false;   // eofill fills non-zero
  bool noStrokeAdjust = false;  // setstrokeadjust ignored (always off)
};

struct SceneResult {
  int32_t width = 0;  // the page's size: the %%BoundingBox at the resolution
  int32_t height = 0;
  int32_t paint = PAINT_OK;  // the first device result that was not PAINT_OK
  std::string error;         // a reading error (unknown operator, stack underflow)
};

// Reads the page `text` at `scale` device pixels per point and paints it on
// `device`, which this opens (width and height from the %%BoundingBox) and
// the caller closes.
SceneResult paintScene(const std::string& text, double scale, PaintFormat format, const SceneFaults& faults,
                       PaintDevice* device);
