// The module's three entry points called as a host calls them, each call
// reduced to an outcome that compares exactly: what a probe reported, what
// a load delivered (as hashes of its rows and palette), what a save wrote.
// The fault sweeps compare each run with the fault-free one, the thread
// stress compares every thread's calls with a single-threaded run, and the
// hostile-input table reads the results from them.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/host/host.h"

// What fltInfo reported.
struct ProbeOutcome {
  int32_t result = 0;
  int32_t format = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  uint32_t imageSize = 0;
  std::string compression;
  bool operator==(const ProbeOutcome& other) const;
  bool operator!=(const ProbeOutcome& other) const { return !(*this == other); }
};

// What fltLoad delivered. Rows are hashed as they arrive, with their index
// and flags, over the bytes the bitmap's width and depth give.
struct LoadOutcome {
  int32_t result = 0;
  int32_t width = 0;  // the bitmap record after the load
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t paletteCount = 0;
  uint64_t paletteHash = 0;  // the entries of the palette the bitmap holds
  int32_t rowsDelivered = 0;
  uint64_t rowsHash = 0;
  bool operator==(const LoadOutcome& other) const;
  bool operator!=(const LoadOutcome& other) const { return !(*this == other); }
};

// What fltSave left behind.
struct SaveOutcome {
  int32_t result = 0;
  bool fileExists = false;
  std::string bytes;
  bool operator==(const SaveOutcome& other) const;
  bool operator!=(const SaveOutcome& other) const { return !(*this == other); }
};

// Calls fltInfo directly with a ProbeRequest on a handle the caller opened
// (so that nothing but the module's own work sees injected faults). The
// ImageInfo starts filled with 0xEE bytes; the handle is left open.
ProbeOutcome probeHandle(const HostFilter* filter, int32_t handle);

// Opens `path` through the kernel, probes it with probeHandle and closes
// it. An open that fails gives the result ERR_FILE_OPEN.
ProbeOutcome probePath(const HostFilter* filter, const std::string& path);

// Loads `path` through hostLoad into a fresh bitmap, without storing rows
// (so a huge claimed size costs no storage), then releases the bitmap.
// A `readBufferSize` of 0 gives the host's default.
LoadOutcome loadPath(const HostFilter* filter, const std::string& path, int32_t readBufferSize = 0);

// Removes `path`, saves `bitmap` there through hostSave and reads back
// whatever file the save left.
SaveOutcome savePath(const HostFilter* filter, unsigned char* bitmap, const std::string& path);

// One line for a failure message.
std::string describe(const ProbeOutcome& outcome);
std::string describe(const LoadOutcome& outcome);
std::string describe(const SaveOutcome& outcome);

// Name of a result code ("ERR_FORMAT", or the number).
std::string resultName(int32_t result);
