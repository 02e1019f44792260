// The long prologue the probe measurements share.
#include "bench/prologue_text.h"

#include <cstdio>

std::string drawingPrologue() {
  std::string text = "%!PS-Adobe-3.0 EPSF-3.0\r\n";
  char line[160];
  for (int k = 0; text.size() < (1u << 20); k++) {
    if (k % 2 == 0) std::snprintf(line, sizeof line, "%% prologue comment line %d: nothing a raster probe needs\r\n", k);
    else std::snprintf(line, sizeof line, "gsave 0 0 moveto %d %d lineto 0.5 setgray stroke grestore\r\n", k, k + 1);
    text += line;
  }
  return text;
}
