// The Windows build has no Ghostscript for Windows to start (the machine's
// gs is a Linux program), so the renderer tests skip themselves there; the
// Linux suite compares the same files against Ghostscript.
#include "tests/renderer/ghostscript.h"

bool ghostscriptAvailable() { return false; }

bool renderWithGhostscript(const std::string& epsPath, const std::string& outputPath, const std::string& resolution,
                           const std::string& logPath) {
  return false;
}
