// FlateDecode: zlib-format data (RFC 1950 around deflate) inflated with
// zlib, a block of input at a time, then the optional predictor.
#include <zlib.h>

#include "interface/codes.h"
#include "psimage/filters/decode_filters.h"
#include "psimage/filters/filter_input.h"
#include "psimage/filters/filter_output.h"
#include "psimage/filters/filter_shell.h"
#include "psimage/filters/predictor.h"
#include "psimage/ps_budget.h"

namespace {

struct FlateFilter {
  FilterInput input;
  FilterOutput output;
  Predictor predictor;
  int32_t usesPredictor;
  z_stream stream;
  int32_t streamReady;  // inflateInit succeeded: inflateEnd is owed
  int32_t streamEnded;  // the deflate data ended (Z_STREAM_END)
};

// zlib's memory comes from the kernel like every other allocation, charged
// to the evaluation's account (zlib's opaque pointer) and given back by
// inflateEnd when the filter closes.
voidpf flateAllocate(voidpf opaque, uInt items, uInt size) {
  void* memory = nullptr;
  if (items != 0 && size != 0 && items <= uInt(INT32_MAX) / size)
    memory = psBudgetAllocate(static_cast<PsBudget*>(opaque), int32_t(items * size));
  return memory;
}

void flateFree(voidpf opaque, voidpf memory) { psBudgetFree(memory); }

// Inflates into `out` until at least one byte comes out, the data ends or
// fails. Every round either takes input or gives output, so the work is
// bounded by the input and the output budget.
int32_t flateInflate(void* context, unsigned char* out, int32_t capacity) {
  FlateFilter* filter = static_cast<FlateFilter*>(context);
  int32_t result = 0;
  while (result == 0 && !filter->streamEnded) {
    int32_t available = filterInputFill(&filter->input);
    int32_t code;
    uInt before;
    if (available <= 0) {
      result = available;  // a truncated stream ends here; a failure below passes up
      goto cleanup;
    }
    filter->stream.next_in = filter->input.block + filter->input.position;
    filter->stream.avail_in = uInt(available);
    filter->stream.next_out = out;
    filter->stream.avail_out = uInt(capacity);
    before = filter->stream.avail_in;
    code = inflate(&filter->stream, Z_NO_FLUSH);
    filter->input.position += int32_t(before - filter->stream.avail_in);
    result = capacity - int32_t(filter->stream.avail_out);
    if (code == Z_STREAM_END) {
      filter->streamEnded = 1;
    } else if (code == Z_MEM_ERROR) {
      result = ERR_NO_MEMORY;
    } else if (code != Z_OK && code != Z_BUF_ERROR) {
      result = ERR_FORMAT;  // corrupt data, a preset dictionary, a bad checksum
    }
  }
cleanup:
  return result;
}

int32_t flateProduce(void* context, unsigned char* out, int32_t capacity) {
  FlateFilter* filter = static_cast<FlateFilter*>(context);
  return predictorReadIfUsed(&filter->predictor, filter->usesPredictor, flateInflate, filter, out, capacity);
}

int32_t flateRead(void* context, unsigned char* out, int32_t capacity) {
  FlateFilter* filter = static_cast<FlateFilter*>(context);
  return filterOutputRead(&filter->output, flateProduce, filter, out, capacity);
}

void flateRelease(void* context) {
  FlateFilter* filter = static_cast<FlateFilter*>(context);
  if (filter != nullptr) {
    if (filter->streamReady) inflateEnd(&filter->stream);
    predictorEnd(&filter->predictor);
    filterInputClose(&filter->input);
    psBudgetFree(filter);
  }
}

}  // namespace

int32_t flateDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded) {
  int32_t result = RES_SUCCESS;
  FlateFilter* filter = nullptr;
  Predictor predictor;
  filterShellClear(decoded);
  if (below == nullptr || parameters == nullptr || decoded == nullptr) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  result = predictorStartIfWanted(&predictor, parameters);
  if (result != RES_SUCCESS) goto cleanup;
  filter = static_cast<FlateFilter*>(filterShellAllocate(parameters, int32_t(sizeof(FlateFilter))));
  if (filter == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  filter->predictor = predictor;
  filter->usesPredictor = predictorWanted(parameters);
  result = filterShellStart(&filter->input, &filter->output, below, parameters);
  if (result != RES_SUCCESS) goto cleanup;
  filter->stream.zalloc = flateAllocate;
  filter->stream.zfree = flateFree;
  filter->stream.opaque = parameters->account;
  filter->stream.next_in = nullptr;
  filter->stream.avail_in = 0;
  if (inflateInit(&filter->stream) != Z_OK) {
    result = ERR_NO_MEMORY;  // the only way it fails with a valid stream record
    goto cleanup;
  }
  filter->streamReady = 1;
  decoded->read = flateRead;
  decoded->context = filter;
cleanup:
  if (result != RES_SUCCESS) flateRelease(filter);
  return result;
}

int32_t flateDecodeUnusedInput(const ByteSource* decoded, unsigned char* out, int32_t capacity) {
  const FlateFilter* filter = decoded != nullptr ? static_cast<const FlateFilter*>(decoded->context) : nullptr;
  int32_t result = ERR_FORMAT;
  if (filter != nullptr && filter->output.status == 0 && filter->streamEnded)
    result = filterInputUnused(&filter->input, nullptr, 0, out, capacity);
  return result;
}

void flateDecodeClose(ByteSource* decoded) { filterShellClose(decoded, flateRelease); }
