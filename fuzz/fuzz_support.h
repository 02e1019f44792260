// What every fuzz case needs around the module: scratch files private to
// the process, the kernel's after-call checks, and the shared module
// loaded once through the host stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/host/host.h"

// A path for scratch file `role` ("input", "output" ...) of this process:
// in /dev/shm when it exists, else in $TMPDIR or /tmp, named with the
// process id so parallel fuzz processes never share a file. Every path
// handed out is removed when the process exits.
std::string fuzzScratchPath(const char* role);

// Writes `size` bytes to `path`, replacing what was there. Returns false
// when the file cannot be written (the case then has nothing to test).
bool fuzzWriteFile(const std::string& path, const uint8_t* data, size_t size);

// Prints "fuzz finding: <what>" to stderr and returns FUZZ_FINDING.
int fuzzReport(const char* format, ...) __attribute__((format(printf, 1, 2)));

// After an input: disarms every kernel fault, then checks that the kernel
// holds no live allocation and no open handle and that no palette or
// bitmap storage is left alive. Returns FUZZ_CLEAN or a reported finding.
int fuzzKernelAfterInput(void);

// The shared module KVXEPSFM.DLL beside the running executable, opened
// once for the whole process (attach runs, the siblings load) and kept
// open; null when it cannot be loaded.
const HostFilter* fuzzSharedModule(void);

// The module's entries as linked into this program, as a HostFilter for
// the host stand-in's probe, load and save calls.
const HostFilter* fuzzLinkedModule(void);

// True when, on a fresh handle, a seek to the end of `path` lands on
// `size`: the kernel's own hooks are in force again (no redirection was
// left behind).
bool fuzzKernelSeesWholeFile(const std::string& path, size_t size);
