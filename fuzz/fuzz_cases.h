// The per-input work of every fuzz target, shared by the libFuzzer entry
// points and by the ordinary test that replays seeds and regressions.
//
// Each case takes one input, runs it through the module, and checks what
// the module promises for any input: a result from its table, no kernel
// allocation or file handle left behind, no fault left armed, and the
// properties listed with each case. A case returns 0 when the input was
// handled cleanly; otherwise it prints what went wrong to stderr and
// returns a non-zero value (the fuzz entry then aborts, so libFuzzer keeps
// the input as a crash).
#pragma once

#include <cstddef>
#include <cstdint>

// A case's answer for one input.
constexpr int FUZZ_CLEAN = 0;
constexpr int FUZZ_FINDING = 1;

typedef int (*FuzzCase)(const uint8_t* data, size_t size);

// fltInfo on the input as a file, opened through the kernel as the host
// does (module objects linked in: the raster branch).
int fuzzProbeCase(const uint8_t* data, size_t size);

// fltLoad of the input as a file through the host stand-in, whose
// InfoCallback probes with the module. Four leading control bytes choose
// the read buffer size, the bitmap's set-up, a refusing RowCallback and a
// kernel fault.
int fuzzRasterLoadCase(const uint8_t* data, size_t size);

// A DOS EPS file around a TIFF (or WMF) section taken from the input after
// one control byte, probed and loaded through the shared module and its
// real sibling filters.
int fuzzPreviewTiffCase(const uint8_t* data, size_t size);
int fuzzPreviewWmfCase(const uint8_t* data, size_t size);

// A plain EPS header and "%%BeginPreview: " before the input (after two
// control bytes: kernel fault, row storage, line ends), probed and loaded.
int fuzzEpsiCase(const uint8_t* data, size_t size);

// readStatement over the input as a file (after one byte that picks the
// alias), every statement cut into words and every word valued.
int fuzzStatementsCase(const uint8_t* data, size_t size);

// fltSave of a bitmap whose size, depth, pixels, row order, conversion
// results and kernel faults come from the input.
int fuzzSaveCase(const uint8_t* data, size_t size);

// The decode filters (psimage/filters) on compressed data after eight
// control bytes that pick parameters, splits, budget and a kernel fault.
int fuzzFlateDecodeCase(const uint8_t* data, size_t size);
int fuzzLzwDecodeCase(const uint8_t* data, size_t size);
int fuzzCcittFaxDecodeCase(const uint8_t* data, size_t size);
#if defined(EPS_HAVE_DCT_DECODE)
int fuzzDctDecodeCase(const uint8_t* data, size_t size);
#endif

// The PostScript evaluator's probe and load on the input as a program.
int fuzzPsimageCase(const uint8_t* data, size_t size);

// The painting device (psimage/paint) driven by the input as a program of
// path, painting, clip, save and image operations on a small page, after
// four control bytes that pick the page and the account's limit.
int fuzzPaintCase(const uint8_t* data, size_t size);

// The targets by name (the name is also the folder of their seeds and
// regressions).
struct FuzzTarget {
  const char* name;
  FuzzCase run;
};
extern const FuzzTarget FUZZ_TARGETS[];
extern const int FUZZ_TARGET_COUNT;
// The target called `name`, or null.
const FuzzTarget* fuzzFindTarget(const char* name);
