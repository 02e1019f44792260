// DOS EPS test files with fake TIFF and WMF preview sections, and the
// probe and load calls the preview tests make on them.
#pragma once

#include <cstdint>
#include <string>

// A TIFF-looking and a WMF-looking section body of `length` bytes (at
// least 8), starting with the fake siblings' magic and filled from `seed`.
std::string fakeTiffSection(int length, int seed);
std::string fakeWmfSection(int length, int seed);

// A DOS EPS file: the 30-byte header, a PostScript section, then the WMF
// and TIFF sections (an empty section gets offset and length 0).
std::string dosEpsFile(const std::string& postScript, const std::string& wmf, const std::string& tiff);

// The same with every header field given.
std::string dosEpsHeader(uint32_t postScriptOffset, uint32_t postScriptLength, uint32_t wmfOffset,
                         uint32_t wmfLength, uint32_t tiffOffset, uint32_t tiffLength);

// What one probe through previewProbe gave.
struct PreviewProbeOutcome {
  int32_t result;
  int32_t format;
  int32_t width;
  std::string compression;  // the fake sibling's report
  bool wholeFileAfter;      // after the probe, seek 0 from start read the magic
};

// Opens `path`, reads the header into a kernel buffer as the probe helper
// does, calls previewProbe with an ImageInfo filled with 0xEE, and checks
// that the host's handle still seeks on whole-file positions afterwards.
PreviewProbeOutcome probePreview(const std::string& path);

// What one load through previewLoad gave.
struct PreviewLoadOutcome {
  int32_t result;
  int32_t rows;
  std::string row;  // the last row the sibling delivered (16 bytes)
};

// Calls previewLoad(format) with a LoadRequest whose RowCallback records
// the row and returns `rowResult`.
PreviewLoadOutcome loadPreview(const std::string& path, int32_t format, int32_t rowResult = 1);

// The folder of a fake sibling variant ("full", "info-only", "load-only").
std::string siblingVariantFolder(const std::string& variant);
