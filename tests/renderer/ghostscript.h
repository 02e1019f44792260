// Running Ghostscript, the independent PostScript renderer the renderer
// tests compare the module against, on files the tests made themselves.
#pragma once

#include <string>

// True when an executable `gs` is on PATH.
bool ghostscriptAvailable();

// Renders the EPS file `epsPath` to a binary PPM at `outputPath` with
// gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r<resolution>,
// the page cropped to the file's bounding box. The renderer's messages go
// to `logPath`. True when gs ran and exited with status 0.
bool renderWithGhostscript(const std::string& epsPath, const std::string& outputPath, const std::string& resolution,
                           const std::string& logPath);
