// The host stand-in: what a host imaging application does around a filter
// module. It loads the module the way a host does (by path, entries looked
// up by name), owns the records and bitmaps, and supplies the callbacks.
#pragma once

#include <cstdint>

#include "interface/callbacks.h"
#include "interface/records.h"

// A filter module loaded by the host.
struct HostFilter {
  void* module;  // dlopen handle (LoadLibrary handle on Windows)
  FilterInfoEntry info;
  FilterLoadEntry load;
  FilterSaveEntry save;  // null for the sibling filters
};

// Path of the EPS module next to the running executable (build/bin).
const char* hostDefaultModulePath();
// Path of `fileName` in the running executable's folder, in `out`.
void hostPathBesideExecutable(const char* fileName, char* out, int outSize);

// Loads the module at `path` and looks up its entries; 1 on success, 0 when
// the module or its fltInfo/fltLoad entries are missing.
int hostOpenFilter(const char* path, HostFilter* filter);
void hostCloseFilter(HostFilter* filter);

// ---- Bitmaps -----------------------------------------------------------
// A host bitmap is a zeroed BITMAP_RECORD_SIZE record; pixel storage and the
// palette are made by the kernel (KernelInitBitmap, KernelCreatePalette) or
// by hostBitmapCreate, and released by hostBitmapRelease.
void hostBitmapClear(unsigned char* bitmap);
// Sets up storage for width x height at bitsPerPixel (1, 4, 8, 24, 32);
// 1 on success.
int hostBitmapCreate(unsigned char* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel);
void hostBitmapRelease(unsigned char* bitmap);
// Row `rowIndex` in top-down order, whatever the storage order; null when
// out of range or without storage.
unsigned char* hostBitmapRow(unsigned char* bitmap, int32_t rowIndex);

// ---- Probe -------------------------------------------------------------
// Opens `fileName` through the kernel, calls the filter's fltInfo with a
// ProbeRequest, closes the file. Returns fltInfo's result, or ERR_FILE_OPEN.
int32_t hostProbe(const HostFilter* filter, const char* fileName, unsigned char* imageInfo);

// ---- Load --------------------------------------------------------------
// Called for every row the filter delivers, before the row is stored.
// Return 1 to go on, anything else to refuse the row.
typedef int32_t (*HostRowSink)(void* context, const unsigned char* bitmap, const unsigned char* row,
                               int32_t rowIndex, int32_t flags);

struct HostLoadOptions {
  int32_t readBufferSize;  // LoadRequest offset 52; 0 means 4096
  int storeRows;           // 1: copy each row into the bitmap's storage
  HostRowSink sink;        // optional
  void* sinkContext;
};

// Fills a LoadRequest (LOAD_REQUEST_SIZE bytes) for `fileName` into
// `bitmap` with the host's InfoCallback and RowCallback; `state` must stay
// alive for the load.
struct HostLoadState {
  const HostFilter* filter;
  const HostLoadOptions* options;
  int32_t rowsDelivered;
  int32_t lastFlags;
};
void hostBuildLoadRequest(unsigned char* loadRequest, const char* fileName, unsigned char* bitmap,
                          HostLoadState* state);
// Loads `fileName` through the filter's fltLoad; returns its result.
int32_t hostLoad(const HostFilter* filter, const char* fileName, unsigned char* bitmap,
                 const HostLoadOptions* options);

// The host's callbacks, for tests that assemble their own requests.
int32_t FLT_CALL hostInfoCallback(const char* fileName, void* imageInfo, int32_t reserved1, int32_t reserved2);
int32_t FLT_CALL hostRowCallback(int32_t firstValue, void* bitmap, unsigned char* row, int32_t flags,
                                 int32_t rowIndex, int32_t rowCount, int32_t lastValue);

// ---- Save --------------------------------------------------------------
// Fills a SaveRequest (SAVE_REQUEST_SIZE bytes) that saves `bitmap` to
// `fileName` at `bitsPerPixel`, with the host's conversion functions.
void hostBuildSaveRequest(unsigned char* saveRequest, const char* fileName, unsigned char* bitmap,
                          int32_t bitsPerPixel);
int32_t hostSave(const HostFilter* filter, const char* fileName, unsigned char* bitmap);

// The host's conversion: any 1-, 4-, 8-, 24- or 32-bit bitmap into 8-bit
// grey rows (palette bitmaps through their entries, colour by luma).
int32_t FLT_CALL hostSaveStart(void* bitmap, void** descriptor, int32_t bitsPerPixel, int32_t* flags, void** rowData,
                               int32_t one, int32_t passFirst, int32_t passSecond, int32_t* state);
int32_t FLT_CALL hostSaveGetRow(void* bitmap, void* descriptor, void* rowData, int32_t rowIndex, int32_t one,
                                int32_t flags, int32_t passFirst, int32_t passSecond, int32_t state);
int32_t FLT_CALL hostSaveEnd(void* bitmap, void** descriptor, int32_t* flags, void** rowData, int32_t* state);
