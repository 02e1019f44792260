// DCTDecode: baseline and progressive JPEG through libjpeg, one scanline at
// a time, with the input pulled from the source below in blocks.
//
// Colour: one component is grey; three are YCbCr turned into RGB, four are
// CMYK (or YCCK turned into CMYK). Which transform applies: the transform
// of an Adobe APP14 marker when the data has one (it was written by the
// encoder that knows), else /ColorTransform when the dictionary gives it,
// else 1 for three components and 0 for four; this is what the PostScript
// language defines and what Ghostscript does. Samples are delivered
// as decoded: the inverted CMYK that Adobe applications store stays
// inverted, as a PostScript interpreter delivers it (their EPS files undo
// it with a /Decode array).
//
// Bounds: libjpeg allocates with malloc through its own memory manager,
// which cannot be routed to the kernel, so what it will take is worked out
// from the header and charged to the evaluation's account before it is
// taken: the decompressor's tables and row buffers, and for progressive
// and multi-scan files the whole-image coefficient buffers (2 bytes per
// sample of every component). The charge goes back when the filter closes,
// which its stream does at the end of the data. Images whose decoded size
// exceeds the output budget are refused before decoding, coefficient
// buffers are capped at DCT_MEMORY_LIMIT (also set as max_memory_to_use)
// whatever the account holds, and the work of multi-scan files is charged
// against the input they take. The
// delivery stops at the first row that libjpeg would have to invent: at
// the end of the data (end of the filter) or at corrupt data (ERR_FORMAT).
//
// libjpeg reports fatal errors through error_exit, which must not return;
// it leaves with longjmp to the setjmp in dctProduce. Nothing between
// the two owns resources, and the decompressor is not used again after it.
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "interface/codes.h"
#include "psimage/ps_budget.h"
#include "psimage/filters/decode_filters.h"
#include "psimage/filters/filter_input.h"
#include "psimage/filters/filter_output.h"
#include "psimage/filters/filter_shell.h"

namespace {

constexpr long DCT_MEMORY_LIMIT = 64L * 1024 * 1024;
// Work allowed for multi-scan files, in 8x8 blocks decoded per scan: a
// base, and more for every byte of input taken.
constexpr int64_t DCT_WORK_BASE = int64_t(1) << 22;
constexpr int64_t DCT_WORK_PER_INPUT_BYTE = 1024;
constexpr int32_t DCT_MAX_SCANS = 1000;
// What libjpeg takes for a decompressor before the image's size is known:
// its memory manager's pools, the marker reader and the tables.
constexpr int64_t DCT_DECOMPRESSOR_BYTES = 32 * 1024;
// Bytes of libjpeg's row buffers per sample column of one block row: the
// coefficient row of a single-scan file, the inverse transform's output
// with its context rows, the upsampler's and the colour converter's rows.
constexpr int64_t DCT_ROW_BYTES_PER_BLOCK = 128 + 4 * 64;

struct DctFilter;

struct DctErrorManager {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer is also ours
  std::jmp_buf jump;
};

struct DctFilter {
  FilterInput input;
  FilterOutput output;
  jpeg_decompress_struct decompress;
  DctErrorManager errors;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  int32_t decompressReady;  // jpeg_create_decompress done: jpeg_destroy_decompress owed
  int32_t started;          // header read and decompression started
  int32_t finished;         // jpeg_finish_decompress done: the end marker was read
  int32_t colorTransform;   // -1 not given, 0 or 1
  int64_t outputBudget;
  int64_t totalBlocks;      // 8x8 blocks of all components, for charging multi-scan work
  unsigned char* row;       // one decoded scanline
  int32_t rowBytes;
  int32_t rowDelivered;     // bytes of `row` handed out; rowBytes when none is pending
  int32_t sourceEnded;      // the source below ended (a fake end marker was given to libjpeg)
  int32_t sourceFailure;    // the source below failed with this result
  int32_t corrupt;          // libjpeg warned of corrupt data
  int32_t failure;          // result for a fatal error, set before the longjmp
  int64_t charged;          // libjpeg's memory as charged to the account
};

const JOCTET FAKE_END_OF_IMAGE[2] = {0xFF, JPEG_EOI};

DctFilter* filterOf(j_common_ptr common) { return static_cast<DctFilter*>(common->client_data); }

void sourceStart(j_decompress_ptr decompress) {}

// Hands libjpeg the next block from below. At the end of the data (or a
// failure below) it gets an end-of-image marker, as libjpeg expects, and
// the filter remembers why.
boolean sourceFill(j_decompress_ptr decompress) {
  DctFilter* filter = filterOf(reinterpret_cast<j_common_ptr>(decompress));
  int32_t available = filterInputFill(&filter->input);
  if (available > 0) {
    decompress->src->next_input_byte = filter->input.block + filter->input.position;
    decompress->src->bytes_in_buffer = size_t(available);
    filter->input.position = filter->input.length;
  } else {
    if (available < 0) filter->sourceFailure = available;
    filter->sourceEnded = 1;
    decompress->src->next_input_byte = FAKE_END_OF_IMAGE;
    decompress->src->bytes_in_buffer = sizeof FAKE_END_OF_IMAGE;
  }
  return TRUE;
}

void sourceSkip(j_decompress_ptr decompress, long count) {
  jpeg_source_mgr* source = decompress->src;
  const DctFilter* filter = filterOf(reinterpret_cast<j_common_ptr>(decompress));
  while (count > 0 && size_t(count) > source->bytes_in_buffer && !filter->sourceEnded) {
    count -= long(source->bytes_in_buffer);
    source->bytes_in_buffer = 0;
    sourceFill(decompress);
  }
  if (count > 0 && !filter->sourceEnded) {
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
  }
}

void sourceTerm(j_decompress_ptr decompress) {}

[[noreturn]] void errorExit(j_common_ptr common) {
  DctFilter* filter = filterOf(common);
  if (filter->failure == 0) filter->failure = common->err->msg_code == JERR_OUT_OF_MEMORY ? ERR_NO_MEMORY : ERR_FORMAT;
  std::longjmp(filter->errors.jump, 1);
}

// Warnings about the markers' own contents leave the image data intact;
// any other warning means libjpeg is filling in data that is not there.
void emitMessage(j_common_ptr common, int level) {
  int code = common->err->msg_code;
  int harmless = code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
                 code == JWRN_BOGUS_PROGRESSION || code == JWRN_BOGUS_ICC;
  if (level < 0 && !harmless) filterOf(common)->corrupt = 1;
}

void outputMessage(j_common_ptr common) {}  // nothing is logged

// Called while libjpeg reads multi-scan input: stops files whose scans
// cost far more work than their bytes justify.
void progressMonitor(j_common_ptr common) {
  DctFilter* filter = filterOf(common);
  const jpeg_decompress_struct* decompress = &filter->decompress;
  int64_t work = int64_t(decompress->input_scan_number) * filter->totalBlocks;
  if (decompress->input_scan_number > DCT_MAX_SCANS ||
      work > DCT_WORK_BASE + DCT_WORK_PER_INPUT_BYTE * filter->input.totalRead) {
    filter->failure = ERR_FORMAT;
    std::longjmp(filter->errors.jump, 1);
  }
}

// The colour spaces of the data and of the output, from the component
// count and the transform in force.
void chooseColorSpaces(DctFilter* filter) {
  jpeg_decompress_struct* decompress = &filter->decompress;
  int32_t transform = filter->colorTransform;
  if (decompress->saw_Adobe_marker)
    transform = decompress->Adobe_transform != 0 ? 1 : 0;
  else if (transform < 0)
    transform = decompress->num_components == 3 ? 1 : 0;
  switch (decompress->num_components) {
    case 1:
      decompress->jpeg_color_space = JCS_GRAYSCALE;
      decompress->out_color_space = JCS_GRAYSCALE;
      break;
    case 3:
      decompress->jpeg_color_space = transform ? JCS_YCbCr : JCS_RGB;
      decompress->out_color_space = JCS_RGB;
      break;
    case 4:
      decompress->jpeg_color_space = transform ? JCS_YCCK : JCS_CMYK;
      decompress->out_color_space = JCS_CMYK;
      break;
    default:
      decompress->jpeg_color_space = JCS_UNKNOWN;
      decompress->out_color_space = JCS_UNKNOWN;
      break;
  }
}

// Charges what libjpeg will take to decode the image whose header was
// read: its row buffers, and the coefficient buffers of a multi-scan file.
// Answers RES_SUCCESS, or ERR_NO_MEMORY when the account has no room.
int32_t chargeDecoding(DctFilter* filter, int64_t coefficientBytes) {
  jpeg_decompress_struct* decompress = &filter->decompress;
  int64_t blockColumns = 0;
  int64_t bytes;
  for (int index = 0; index < decompress->num_components; index++) {
    const jpeg_component_info* component = &decompress->comp_info[index];
    blockColumns += (int64_t(component->width_in_blocks) + component->h_samp_factor) * component->v_samp_factor;
  }
  bytes = blockColumns * DCT_ROW_BYTES_PER_BLOCK + int64_t(decompress->image_width) * decompress->num_components * 2;
  if (jpeg_has_multiple_scans(decompress)) bytes += coefficientBytes;
  if (!psBudgetChargeMemory(filter->input.account, bytes)) return ERR_NO_MEMORY;
  filter->charged += bytes;
  return RES_SUCCESS;
}

// Reads the header, checks the image against the bounds, starts
// decompression and takes the scanline buffer.
int32_t dctStart(DctFilter* filter) {
  int32_t result = RES_SUCCESS;
  jpeg_decompress_struct* decompress = &filter->decompress;
  int64_t decodedBytes;
  int64_t coefficientBytes = 0;
  if (jpeg_read_header(decompress, TRUE) != JPEG_HEADER_OK || filter->sourceEnded) {
    result = filter->sourceFailure < 0 ? filter->sourceFailure : ERR_FORMAT;
    goto cleanup;
  }
  chooseColorSpaces(filter);
  decodedBytes = int64_t(decompress->image_width) * decompress->image_height * decompress->num_components;
  filter->totalBlocks = 0;
  for (int index = 0; index < decompress->num_components; index++) {
    const jpeg_component_info* component = &decompress->comp_info[index];
    int64_t blocks = (int64_t(component->width_in_blocks) + component->h_samp_factor) *
                     (int64_t(component->height_in_blocks) + component->v_samp_factor);
    filter->totalBlocks += blocks;
  }
  coefficientBytes = filter->totalBlocks * int64_t(sizeof(JBLOCK));
  if (decodedBytes > filter->outputBudget || decodedBytes > INT32_MAX ||
      (jpeg_has_multiple_scans(decompress) && coefficientBytes > DCT_MEMORY_LIMIT)) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  result = chargeDecoding(filter, coefficientBytes);
  if (result != RES_SUCCESS) goto cleanup;
  if (!jpeg_start_decompress(decompress)) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  if (filter->sourceFailure < 0) {
    result = filter->sourceFailure;
    goto cleanup;
  }
  if (filter->corrupt && !filter->sourceEnded) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  filter->rowBytes = int32_t(decompress->output_width) * decompress->output_components;
  filter->row = static_cast<unsigned char*>(psBudgetAllocate(filter->input.account, filter->rowBytes));
  if (filter->row == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  filter->rowDelivered = filter->rowBytes;
  filter->started = 1;
cleanup:
  return result;
}

// Delivers decoded rows; libjpeg's fatal errors leave it through the
// longjmp to dctProduce.
int32_t dctProduceRows(DctFilter* filter, unsigned char* out, int32_t capacity) {
  int32_t result = 0;
  if (!filter->started) {
    result = dctStart(filter);
    if (result != RES_SUCCESS) goto cleanup;
    result = 0;
  }
  while (filter->rowDelivered == filter->rowBytes) {
    JSAMPROW rows[1] = {filter->row};
    // Rows decoded after the data ran out are libjpeg's filling: stop.
    if (filter->sourceEnded) goto cleanup;
    if (filter->decompress.output_scanline >= filter->decompress.output_height) {
      // Reads on to the end-of-image marker, so that what follows it is
      // left unused.
      if (!filter->finished) jpeg_finish_decompress(&filter->decompress);
      filter->finished = 1;
      goto cleanup;
    }
    if (jpeg_read_scanlines(&filter->decompress, rows, 1) != 1) {
      result = ERR_FORMAT;
      goto cleanup;
    }
    if (filter->sourceFailure < 0) {
      result = filter->sourceFailure;
      goto cleanup;
    }
    if (filter->sourceEnded) goto cleanup;
    if (filter->corrupt) {
      result = ERR_FORMAT;
      goto cleanup;
    }
    filter->rowDelivered = 0;
  }
  result = filterOutputRowPart(filter->row, filter->rowBytes, &filter->rowDelivered, out, capacity);
cleanup:
  return result;
}

int32_t dctProduce(void* context, unsigned char* out, int32_t capacity) {
  DctFilter* filter = static_cast<DctFilter*>(context);
  int32_t result;
  if (setjmp(filter->errors.jump) != 0)
    result = filter->sourceFailure < 0 ? filter->sourceFailure : filter->failure;
  else
    result = dctProduceRows(filter, out, capacity);
  return result;
}

int32_t dctRead(void* context, unsigned char* out, int32_t capacity) {
  DctFilter* filter = static_cast<DctFilter*>(context);
  return filterOutputRead(&filter->output, dctProduce, filter, out, capacity);
}

void dctRelease(void* context) {
  DctFilter* filter = static_cast<DctFilter*>(context);
  if (filter != nullptr) {
    if (filter->decompressReady) jpeg_destroy_decompress(&filter->decompress);
    psBudgetFree(filter->row);
    psBudgetCreditMemory(filter->input.account, filter->charged);
    filterInputClose(&filter->input);
    psBudgetFree(filter);
  }
}

// Creates the decompressor; libjpeg reports running out of memory through
// error_exit.
int32_t createDecompressor(DctFilter* filter) {
  int32_t result;
  if (setjmp(filter->errors.jump) != 0) {
    result = filter->failure;
  } else {
    jpeg_create_decompress(&filter->decompress);
    filter->decompressReady = 1;
    result = RES_SUCCESS;
  }
  return result;
}

}  // namespace

int32_t dctDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded) {
  int32_t result = RES_SUCCESS;
  DctFilter* filter = nullptr;
  filterShellClear(decoded);
  if (below == nullptr || parameters == nullptr || decoded == nullptr || parameters->colorTransform < -1 ||
      parameters->colorTransform > 1) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  filter = static_cast<DctFilter*>(filterShellAllocate(parameters, int32_t(sizeof(DctFilter))));
  if (filter == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  filter->colorTransform = parameters->colorTransform;
  filter->outputBudget = parameters->outputBudget;
  result = filterShellStart(&filter->input, &filter->output, below, parameters);
  if (result != RES_SUCCESS) goto cleanup;

  filter->decompress.err = jpeg_std_error(&filter->errors.manager);
  filter->errors.manager.error_exit = errorExit;
  filter->errors.manager.emit_message = emitMessage;
  filter->errors.manager.output_message = outputMessage;
  filter->decompress.client_data = filter;
  if (!psBudgetChargeMemory(filter->input.account, DCT_DECOMPRESSOR_BYTES)) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  filter->charged = DCT_DECOMPRESSOR_BYTES;
  result = createDecompressor(filter);
  if (result != RES_SUCCESS) goto cleanup;
  filter->decompress.mem->max_memory_to_use = DCT_MEMORY_LIMIT;
  filter->source.init_source = sourceStart;
  filter->source.fill_input_buffer = sourceFill;
  filter->source.skip_input_data = sourceSkip;
  filter->source.resync_to_restart = jpeg_resync_to_restart;
  filter->source.term_source = sourceTerm;
  filter->source.next_input_byte = nullptr;
  filter->source.bytes_in_buffer = 0;
  filter->decompress.src = &filter->source;
  filter->progress.progress_monitor = progressMonitor;
  filter->decompress.progress = &filter->progress;
  decoded->read = dctRead;
  decoded->context = filter;
cleanup:
  if (result != RES_SUCCESS) dctRelease(filter);
  return result;
}

// What libjpeg holds of the block it was given comes first.
int32_t dctDecodeUnusedInput(const ByteSource* decoded, unsigned char* out, int32_t capacity) {
  const DctFilter* filter = decoded != nullptr ? static_cast<const DctFilter*>(decoded->context) : nullptr;
  int32_t result = ERR_FORMAT;
  if (filter != nullptr && filter->output.status == 0 && filter->finished && !filter->sourceEnded)
    result = filterInputUnused(&filter->input, filter->source.next_input_byte, int32_t(filter->source.bytes_in_buffer),
                               out, capacity);
  return result;
}

void dctDecodeClose(ByteSource* decoded) { filterShellClose(decoded, dctRelease); }
