// Running the built epsconv as a subprocess, and the small file helpers
// the epsconv tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What an executable's file name ends with.
#if defined(_WIN32)
#define EXECUTABLE_SUFFIX ".exe"
#else
#define EXECUTABLE_SUFFIX ""
#endif

struct EpsconvRun {
  int exitCode;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs `executable` (by default epsconv beside the test binary) with
// `arguments`, stdin from /dev/null, and collects its output.
EpsconvRun runEpsconv(const std::vector<std::string>& arguments, const std::string& executable = "");

// Runs `command` with bash (pipefail set, stdin from /dev/null) and
// collects its output: pipelines as a person types them.
EpsconvRun runShell(const std::string& command);
// `text` quoted for the shell.
std::string shellQuoted(const std::string& text);

// Path of `fileName` beside the running test binary.
std::string besideTestBinary(const std::string& fileName);

// Fills `folder` with a copy of epsconv, the misbehaving fake
// (fake_filter_module.cpp) beside it as the EPS module, and the kernel it
// links. Returns the copy's path.
std::string epsconvWithFakeModule(const std::string& folder);

bool fileExists(const std::string& path);
// Names in a folder, without "." and "..".
std::vector<std::string> folderEntries(const std::string& folder);

// Binary PGM/PPM text for width x height with the given samples.
std::string pnmBytes(char type, int width, int height, const std::string& samples);
// Parses a binary PGM or PPM ("P5"/"P6", maxval 255) into its parts;
// false when the text is not one.
bool parsePnm(const std::string& bytes, char* type, int* width, int* height, std::string* samples);

// The bytes of the hexadecimal raster in EPS text as epsconv writes it:
// the digits between the "dopic" line and "%%Trailer".
std::string epsRasterBytes(const std::string& eps);

// What a PNG file says about itself: its size, colour type and tEXt chunks.
struct PngFacts {
  int width = 0;
  int height = 0;
  int colorType = -1;
  std::vector<std::pair<std::string, std::string>> texts;  // key, value
};
// Walks the chunks of PNG bytes; false when they are not a PNG.
bool readPngFacts(const std::string& bytes, PngFacts* facts);
// The value of `key` among the texts, or "(absent)".
std::string pngText(const PngFacts& facts, const std::string& key);
