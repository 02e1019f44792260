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

std::string definitionPrologue() {
  std::string text = "%!PS-Adobe-3.0 EPSF-3.0\r\n";
  char line[160];
  for (int k = 0; text.size() < (1u << 20); k++) {
    switch (k % 5) {
      case 0: std::snprintf(line, sizeof line, "/width%d %d def\r\n", k, k % 4000 + 1); break;
      case 1: std::snprintf(line, sizeof line, "/label%d (text %d) def\r\n", k, k); break;
      case 2: std::snprintf(line, sizeof line, "/box%d [0 0 %d %d] def\r\n", k, k % 600, k % 800); break;
      case 3: std::snprintf(line, sizeof line, "/draw%d {moveto %d 0 rlineto stroke} bind def\r\n", k, k % 90); break;
      default: std::snprintf(line, sizeof line, "/scale%d 0.%d def\r\n", k, k % 1000); break;
    }
    text += line;
  }
  return text;
}
