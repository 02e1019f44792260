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
// the source does, bytes after it may have been taken from `below` too.
#pragma once

#include <cstdint>

#include "psimage/byte_source.h"
#include "psimage/filter_parameters.h"

int32_t lzwDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void lzwDecodeClose(ByteSource* decoded);

int32_t flateDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void flateDecodeClose(ByteSource* decoded);

// DCTDecode exists only in builds with libjpeg (EPS_HAVE_DCT_DECODE); a
// build without it has no DCT filter at all.
#if defined(EPS_HAVE_DCT_DECODE)
int32_t dctDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void dctDecodeClose(ByteSource* decoded);
#endif

int32_t ccittFaxDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
void ccittFaxDecodeClose(ByteSource* decoded);
