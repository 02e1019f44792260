// Runs the PostScript evaluator's probe and load on a program written to a
// file, and gives the delivered pixels as the page shows them after the
// palette: one byte per pixel for grey, R G B for colour, C M Y K for CMYK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EvaluatorOutcome {
  int32_t probeResult = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  std::string compression;
  int32_t loadResult = 0;
  int32_t rowsDelivered = 0;
  int32_t paletteEntries = 0;
  int32_t channels = 0;             // 1 grey (palette entries are grey), 3 RGB, 4 CMYK
  std::vector<unsigned char> pixels;  // rows delivered, top to bottom
};

// Probes and loads `program` (the "%!PS" line is added in front).
// `refuseRow` >= 0 makes the RowCallback refuse that row with -77;
// `hostHeight` >= 0 is the height the host's ImageInfo gives the load
// instead of the probe's.
EvaluatorOutcome runEvaluator(const std::string& program, int32_t refuseRow = -1, int32_t hostHeight = -1);

// Hexadecimal digits of `bytes`, for data lines.
std::string hexOf(const std::vector<unsigned char>& bytes);
