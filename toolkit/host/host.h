// The host stand-in: what a host imaging application does around a filter
// module. It loads the module the way a host does (by path, entries looked
// up by name, never linked in), owns the records and bitmaps, and supplies
// the callbacks and conversion functions the records carry.
//
// Row order. A bitmap's storage holds its rows either top-down (row order
// 0, storage row r is image row r) or bottom-up (row order 2, BitmapRecord
// offset 44: image row r lives at storage row height-1-r). The three places
// where rows cross the boundary each use one fixed convention:
//   - hostRowCallback receives rows in image order (row index 0 = top row)
//     and stores row r at storage row r, or at height-1-r for row order 2.
//     The module's loader itself always writes row order 0.
//   - hostSaveGetRow converts the storage row with the index it is given,
//     as stored (index r = storage row r). The writer walks the indices from
//     height-1 down to 0 for row order 2, so its file starts with the top
//     image row either way.
//   - hostBitmapRow(bitmap, r) gives image row r (top-down) whatever the
//     storage order.
#pragma once

#include <cstdint>

#include "interface/callbacks.h"
#include "interface/records.h"

// Results of the host's own, outside the module's table, so a test sees at
// once that the host (not the module) refused.
constexpr int32_t HOST_ERR_ROW_REFUSED = -100;  // hostRowCallback could not store a row
constexpr int32_t HOST_ERR_NO_ENTRY = -101;     // the filter lacks the entry point asked for

// A filter module loaded by the host.
struct HostFilter {
  void* module;  // platformLoadModule handle (LoadLibrary handle on Windows)
  FilterInfoEntry info;
  FilterLoadEntry load;
  FilterSaveEntry save;  // null for the sibling filters
  FilterOptionsEntry options;  // fltOptions; null for a module without it (the siblings)
  FilterOutcomeEntry outcome;  // fltOutcome; null for a module without it (the siblings)
};

// Path of the EPS module next to the running executable (build/bin).
const char* hostDefaultModulePath();
// Path of `fileName` in the running executable's folder (found through
// /proc/self/exe, or GetModuleFileNameA on Windows), in `out`; an empty
// text when it does not fit.
void hostPathBesideExecutable(const char* fileName, char* out, int outSize);

// Loads the module at `path` (null: hostDefaultModulePath()) and looks up
// its entries by name (on Windows by ordinal: 100, 101, 102, 103). Returns
// 1 on success, 0 when the module cannot be loaded or lacks fltInfo or
// fltLoad (the filter is then left empty). fltSave and fltOptions are
// optional: the sibling filters have neither.
int hostOpenFilter(const char* path, HostFilter* filter);
// Unloads the module and empties the filter; an empty filter is ignored.
void hostCloseFilter(HostFilter* filter);

// ---- Options -----------------------------------------------------------
// The fields of a full OptionsRecord (interface/options_record.h); 0 is
// each field's default.
struct HostOptions {
  int32_t renderDpi;
  int32_t pagePixelCap;
  int32_t writeDpi;
  int32_t writeForm;
  int32_t writeCompression;
};
// Lays out a full OptionsRecord (OPTIONS_RECORD_SIZE bytes) from `options`.
void hostBuildOptionsRecord(unsigned char* optionsRecord, const HostOptions* options);
// Hands `options` to the filter's fltOptions for the calling thread and
// returns its result; HOST_ERR_NO_ENTRY for a filter without the entry.
// A host that never calls it leaves the module at its defaults.
int32_t hostSetOptions(const HostFilter* filter, const HostOptions* options);

// ---- Outcome -----------------------------------------------------------
// What the module's fltOutcome says of the calling thread's latest probe
// or load (interface/outcome_record.h).
struct HostOutcome {
  int32_t reader;      // READER_*
  int32_t reason;      // REASON_*
  int32_t byteOffset;  // -1: no place in the file
  char detail[64];     // NUL-terminated
};
// Asks the filter's fltOutcome with a full record; a filter without the
// entry, or an entry that refuses, gives a zero outcome (no reader, no
// reason) and HOST_ERR_NO_ENTRY or its result.
int32_t hostReadOutcome(const HostFilter* filter, HostOutcome* outcome);

// ---- Bitmaps -----------------------------------------------------------
// A host bitmap is a BITMAP_RECORD_SIZE record; its pixel storage and
// palette are made by the kernel (KernelInitBitmap, KernelCreatePalette),
// directly or through hostBitmapCreate and hostBitmapSetPalette, and are
// released by hostBitmapRelease.

// Zeroes the record and sets its size field.
void hostBitmapClear(unsigned char* bitmap);
// Sets up storage for width x height at bitsPerPixel (1, 4, 8, 24, 32)
// through KernelInitBitmap, top-down (row order 0); storage and palette
// made earlier are released first. Returns 1 when the bitmap has storage (or needs none,
// for a width or height of 0), 0 otherwise.
int hostBitmapCreate(unsigned char* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel);
// Gives the bitmap a palette of `count` 4-byte entries (blue, green, red,
// 0) made by KernelCreatePalette; any earlier palette is destroyed. Returns
// 1 on success, 0 when the kernel made none.
int hostBitmapSetPalette(unsigned char* bitmap, const unsigned char* entries, int32_t count);
// Releases storage and palette; the record keeps its size and row order.
void hostBitmapRelease(unsigned char* bitmap);
// Start of image row `rowIndex` (top-down) whatever the storage order;
// null when out of range or without storage.
unsigned char* hostBitmapRow(unsigned char* bitmap, int32_t rowIndex);

// ---- Probe -------------------------------------------------------------
// Opens `fileName` through the kernel (KernelOpen(name, 0x8000, 0x100)),
// calls the filter's fltInfo with a ProbeRequest, closes the file. Returns
// fltInfo's result, ERR_FILE_OPEN, or HOST_ERR_NO_ENTRY without a filter.
int32_t hostProbe(const HostFilter* filter, const char* fileName, unsigned char* imageInfo);

// ---- Load --------------------------------------------------------------
// Called for every row the filter delivers, before the row is stored.
// Return 1 to go on, anything else to refuse the row (the value becomes
// the result of the load).
typedef int32_t (*HostRowSink)(void* context, const unsigned char* bitmap, const unsigned char* row,
                               int32_t rowIndex, int32_t flags);

struct HostLoadOptions {
  int32_t readBufferSize;  // LoadRequest offset 52; 0 means 4096
  int storeRows;           // 1: copy each row into the bitmap's storage
  HostRowSink sink;        // optional
  void* sinkContext;
};

// What one load keeps while it runs. The LoadRequest's first and last
// RowCallback values (offsets 88 and 12) both carry a pointer to it.
struct HostLoadState {
  const HostFilter* filter;
  const HostLoadOptions* options;  // null: store rows, 4096-byte read buffer
  int32_t rowsDelivered;           // calls of hostRowCallback
  int32_t lastFlags;               // flags of the latest row
};
// Fills a LoadRequest (LOAD_REQUEST_SIZE bytes, zeroed first) for
// `fileName` into `bitmap` with the host's InfoCallback and RowCallback;
// `state` must stay alive for the load.
void hostBuildLoadRequest(unsigned char* loadRequest, const char* fileName, unsigned char* bitmap,
                          HostLoadState* state);
// Loads `fileName` through the filter's fltLoad (options may be null) and
// returns its result. For the duration of the call the filter becomes the
// calling thread's probing filter (see hostInfoCallback).
int32_t hostLoad(const HostFilter* filter, const char* fileName, unsigned char* bitmap,
                 const HostLoadOptions* options);

// The host's InfoCallback. It has no context argument, so the filter it
// probes with is a thread_local set by hostLoad for the duration of its
// fltLoad call (hostSetProbingFilter sets it for requests a test builds
// itself). Returns fltInfo's result, ERR_FILE_OPEN when the file cannot be
// opened, or HOST_ERR_NO_ENTRY when no filter is set.
int32_t FLT_CALL hostInfoCallback(const char* fileName, void* imageInfo, int32_t reserved1, int32_t reserved2);
// Sets the calling thread's probing filter; returns the previous one.
const HostFilter* hostSetProbingFilter(const HostFilter* filter);
// The host's RowCallback: hands the row to the sink, then (when storing)
// copies the bitmap's rowBytes bytes into the storage row for `rowIndex`.
// Returns 1, the sink's refusal, or HOST_ERR_ROW_REFUSED for a missing
// state or row, a row count other than 1, a bitmap without storage or a
// row index outside the bitmap.
int32_t FLT_CALL hostRowCallback(RowCallbackValue firstValue, void* bitmap, unsigned char* row, int32_t flags,
                                 int32_t rowIndex, int32_t rowCount, RowCallbackValue lastValue);

// ---- Save --------------------------------------------------------------
// Fills a SaveRequest (SAVE_REQUEST_SIZE bytes, zeroed first) that saves
// `bitmap` to `fileName` at `bitsPerPixel`, with the host's conversion
// functions at offsets 1423, 1427 and 1431. Tests may overwrite those words
// (recordSetPointer) to substitute failing versions.
void hostBuildSaveRequest(unsigned char* saveRequest, const char* fileName, unsigned char* bitmap,
                          int32_t bitsPerPixel);
// Saves `bitmap` to `fileName` at 8 bits through the filter's fltSave and
// returns its result (HOST_ERR_NO_ENTRY for a filter without fltSave).
int32_t hostSave(const HostFilter* filter, const char* fileName, unsigned char* bitmap);
// The same at `bitsPerPixel` (8, or 24 for the module's colour form).
int32_t hostSaveAtDepth(const HostFilter* filter, const char* fileName, unsigned char* bitmap, int32_t bitsPerPixel);

// The host's conversion of a 1-, 4-, 8-, 24- or 32-bit bitmap into 8-bit
// grey rows, one byte per pixel, or (asked for 24 bits) into 24-bit rows
// of blue, green, red bytes as in Windows DIBs, three bytes per pixel: the
// palette entry's colour, the grey ramp's level in all three, or the
// pixel's own colour. Grey rows:
//   - 1, 4 and 8 bits with a palette: the luma of the palette entry; an
//     index without an entry gives 0. Without a palette: 1 bit gives 0
//     (black) or 255 (white), 4 bits 17 * k, 8 bits k itself.
//   - 24 and 32 bits, bytes B, G, R (, X) as in Windows DIBs: BT.601 luma
//     in integers, Y = (299 R + 587 G + 114 B + 500) / 1000 (rounded to
//     nearest). Palette entries use the same weighting.
// 1-bit pixels run from the high bit of each byte, 4-bit pixels from the
// high half.
//
// hostSaveStart makes the ConversionDescriptor (width at 8, height at 12)
// and a row buffer of width bytes (3 * width for 24 bits), sets the state
// word to 0 and returns 1; it returns 0 (and makes nothing) for a bitmap
// without storage (unless it has no pixels at all), with an unsupported
// depth, a negative size or storage too small for its size, a 24-bit row
// larger than 2^31 bytes, or when asked for other than 8 or 24 bits. The
// depth asked for is kept in the descriptor (offset 0, the host's own
// field) for hostSaveGetRow.
int32_t FLT_CALL hostSaveStart(void* bitmap, void** descriptor, int32_t bitsPerPixel, int32_t* flags, void** rowData,
                               int32_t one, int32_t passFirst, int32_t passSecond, int32_t* state);
// Converts storage row `rowIndex` (as stored) into the row buffer; returns
// 1, or 0 for a row index outside the bitmap or missing buffers.
int32_t FLT_CALL hostSaveGetRow(void* bitmap, void* descriptor, void* rowData, int32_t rowIndex, int32_t one,
                                int32_t flags, int32_t passFirst, int32_t passSecond, int32_t state);
// Frees what hostSaveStart made and empties the words; returns 1.
int32_t FLT_CALL hostSaveEnd(void* bitmap, void** descriptor, int32_t* flags, void** rowData, int32_t* state);

// The grey value hostSaveGetRow gives a blue, green, red colour.
int32_t hostLuma(int32_t blue, int32_t green, int32_t red);
