// The compressing decode filters that the PostScript evaluator stacks on a
// file: LZWDecode, FlateDecode, DCTDecode and CCITTFaxDecode.
//
// Open sets up a filter over `below` (not owned; it must outlive the
// filter) and fills `decoded` with a read procedure and a context the
// filter owns. It reads nothing yet: the first read of `decoded` does.
// Open answers RES_SUCCESS, ERR_NO_MEMORY, or ERR_FORMAT for parameters the
// filter cannot serve; on failure `decoded` is left zeroed. Close frees
// everything the filter holds and zeroes `decoded`; it is safe on a zeroed
// `decoded`.
//
// A read answers the bytes it delivered (above 0), 0 at the end of the
// data, or a negative result code: ERR_FORMAT for corrupt data or data that
// goes on past parameters->outputBudget, ERR_NO_MEMORY, or the failure of
// the source below. Once a read has answered 0 or a failure, every later
// read answers the same. Data that stops short (a truncated stream) ends
// the filter after the last byte that could be decoded, as the end of the
// data; corrupt data ends it with ERR_FORMAT.
//
// A filter reads `below` in blocks, so when the compressed data ends before
// the source does, bytes after it may have been taken from `below` too: in
// a PostScript file, the program that follows. Once a read has answered 0,
// the filter's ...UnusedInput procedure copies those bytes to `out` (at
// most FILTER_UNUSED_INPUT_LIMIT of them) and answers how many, so the
// caller can put them back in front of the rest of `below`. Before the end
// (or after a failure) it answers ERR_FORMAT.
#pragma once

#include <cstdint>

#include "psimage/byte_source.h"
#include "psimage/filter_parameters.h"

// The most bytes an ...UnusedInput procedure copies: one input block and
// the bytes a decoder holds ahead.
constexpr int32_t FILTER_UNUSED_INPUT_LIMIT = 4096 + 16;

int32_t lzwDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void lzwDecodeClose(ByteSource* decoded);
int32_t lzwDecodeUnusedInput(const ByteSource* decoded, unsigned char* out, int32_t capacity);

int32_t flateDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void flateDecodeClose(ByteSource* decoded);
int32_t flateDecodeUnusedInput(const ByteSource* decoded, unsigned char* out, int32_t capacity);

// DCTDecode exists only in builds with libjpeg (EPS_HAVE_DCT_DECODE); a
// build without it has no DCT filter at all.
#if defined(EPS_HAVE_DCT_DECODE)
int32_t dctDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void dctDecodeClose(ByteSource* decoded);
int32_t dctDecodeUnusedInput(const ByteSource* decoded, unsigned char* out, int32_t capacity);
#endif

int32_t ccittFaxDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void ccittFaxDecodeClose(ByteSource* decoded);
int32_t ccittFaxDecodeUnusedInput(const ByteSource* decoded, unsigned char* out, int32_t capacity);
