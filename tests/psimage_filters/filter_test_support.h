// What the decode filter tests share: sources that hand out their bytes in
// chunks (or fail), a loop that reads a filter to its end, and reference
// encoders (zlib, LZW, the TIFF and PNG predictors) written from the
// formats' descriptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psimage/byte_source.h"
#include "psimage/filter_parameters.h"
#include "psimage/filters/decode_filters.h"

typedef int32_t (*FilterOpen)(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
typedef void (*FilterClose)(ByteSource* decoded);

struct FilterKind {
  const char* name;
  FilterOpen open;
  FilterClose close;
};
extern const FilterKind FLATE_FILTER;
extern const FilterKind LZW_FILTER;
extern const FilterKind FAX_FILTER;
#if defined(EPS_HAVE_DCT_DECODE)
extern const FilterKind DCT_FILTER;
#endif

// A source over `data` that answers at most `chunk` bytes a read, and from
// byte `failAt` on (when 0 or more) answers `failure` instead.
struct ChunkedSource {
  const std::string* data;
  size_t position;
  int32_t chunk;
  int64_t failAt;
  int32_t failure;
  int32_t reads;
};
ByteSource chunkedSource(ChunkedSource* state, const std::string* data, int32_t chunk);

// PostScript's defaults, with a budget of 1 GiB.
FilterParameters defaultParameters();

struct Decoded {
  int32_t openResult;
  int32_t result;        // the read's final answer: 0 at the end, or a failure
  int32_t repeated;      // what the next read answered after it (must be the same)
  std::string bytes;
};

// Opens `kind` over `input` (handed out `chunk` bytes at a time), reads it
// with buffers of `capacity` bytes to its end, and closes it. A filter that
// delivers more than its budget or never ends is reported as a failure of
// the test.
Decoded decodeAll(const FilterKind& kind, const std::string& input, const FilterParameters& parameters,
                  int32_t chunk = 4096, int32_t capacity = 4096);
Decoded decodeFrom(const FilterKind& kind, ByteSource below, const FilterParameters& parameters, int32_t capacity);

std::string readDataFile(const std::string& name);

// zlib's deflate at `level`, zlib format.
std::string zlibCompress(const std::string& data, int level);
// LZW as PostScript's LZWEncode writes it (clear first, end code last).
std::string lzwCompress(const std::string& data, int earlyChange);

// The predictors as an encoder applies them, row by row, to `rows` of
// rowBytes(parameters) bytes. PNG rows take the filter types in turn from
// `pngTypes` (cycled).
int32_t rowBytesOf(const FilterParameters& parameters);
std::string tiffPredict(const std::string& raw, const FilterParameters& parameters);
std::string pngPredict(const std::string& raw, const FilterParameters& parameters, const std::vector<int>& pngTypes);

// Deterministic pseudo-random bytes with some smooth stretches.
std::string testPattern(size_t size, uint32_t seed);
