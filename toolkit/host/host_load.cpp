// Loading through a filter: the host's LoadRequest, its InfoCallback and
// its RowCallback.
#include <cstring>

#include "interface/codes.h"
#include "toolkit/host/host.h"
#include "toolkit/host/host_internal.h"

namespace {

constexpr int32_t HOST_DEFAULT_READ_BUFFER_SIZE = 4096;

// The filter hostInfoCallback probes with. InfoCallback carries no context
// argument, so the host keeps it per thread: hostLoad sets it around its
// fltLoad call, which runs to completion on the calling thread.
thread_local const HostFilter* probingFilter = nullptr;

// Stores one row: copies the bitmap's rowBytes bytes into the storage row
// that holds image row `rowIndex`. Refuses what it cannot place.
int32_t storeRow(unsigned char* bitmap, const unsigned char* row, int32_t rowIndex) {
  int32_t result = HOST_ERR_ROW_REFUSED;
  unsigned char* target = nullptr;
  if (bitmap == nullptr) goto cleanup;
  if (rowIndex < 0 || rowIndex >= recordGet32(bitmap, BitmapField::height)) goto cleanup;
  target = hostStorageRow(bitmap, hostStorageRowOfImageRow(bitmap, rowIndex));
  if (target == nullptr) goto cleanup;
  std::memcpy(target, row, size_t(recordGet32(bitmap, BitmapField::rowBytes)));
  result = 1;
cleanup:
  return result;
}

}  // namespace

// Swaps the calling thread's probing filter.
const HostFilter* hostSetProbingFilter(const HostFilter* filter) {
  const HostFilter* previous = probingFilter;
  probingFilter = filter;
  return previous;
}

// Identifies a file for the module's load dispatch by probing it with the
// calling thread's probing filter.
int32_t FLT_CALL hostInfoCallback(const char* fileName, void* imageInfo, int32_t reserved1, int32_t reserved2) {
  return hostProbeWith(probingFilter != nullptr ? probingFilter->info : nullptr, fileName, imageInfo);
}

// Takes one delivered row. Both pass-through values carry the load's
// HostLoadState; the first is used.
int32_t FLT_CALL hostRowCallback(RowCallbackValue firstValue, void* bitmap, unsigned char* row, int32_t flags,
                                 int32_t rowIndex, int32_t rowCount, RowCallbackValue lastValue) {
  int32_t result = HOST_ERR_ROW_REFUSED;
  HostLoadState* state = nullptr;
  const HostLoadOptions* options = nullptr;
  std::memcpy(&state, &firstValue, sizeof(state));
  if (state == nullptr || row == nullptr || rowCount != 1) goto cleanup;
  options = state->options;
  state->rowsDelivered++;
  state->lastFlags = flags;
  if (options != nullptr && options->sink != nullptr) {
    result = options->sink(options->sinkContext, static_cast<const unsigned char*>(bitmap), row, rowIndex, flags);
    if (result != 1) goto cleanup;
  }
  result = 1;
  if (options == nullptr || options->storeRows) result = storeRow(static_cast<unsigned char*>(bitmap), row, rowIndex);
cleanup:
  return result;
}

// Lays out a LoadRequest: zeroed, then the fields the filter reads.
void hostBuildLoadRequest(unsigned char* loadRequest, const char* fileName, unsigned char* bitmap,
                          HostLoadState* state) {
  int32_t readBufferSize = HOST_DEFAULT_READ_BUFFER_SIZE;
  RowCallbackValue stateWord = 0;
  if (state != nullptr && state->options != nullptr && state->options->readBufferSize != 0)
    readBufferSize = state->options->readBufferSize;
  std::memcpy(&stateWord, &state, sizeof(stateWord));
  std::memset(loadRequest, 0, LOAD_REQUEST_SIZE);
  recordSetPointer<const char*>(loadRequest, LoadRequestField::fileName, fileName);
  recordSetPointer<unsigned char*>(loadRequest, LoadRequestField::bitmap, bitmap);
  recordSetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback, hostRowCallback);
  recordSetRowValue(loadRequest, LoadRequestField::rowCallbackLast, stateWord);
  recordSetPointer<InfoCallback>(loadRequest, LoadRequestField::infoCallback, hostInfoCallback);
  recordSet32(loadRequest, LoadRequestField::readBufferSize, readBufferSize);
  recordSetRowValue(loadRequest, LoadRequestField::rowCallbackFirst, stateWord);
}

// Runs the filter's fltLoad with the filter set as this thread's probing
// filter, and puts the previous one back afterwards.
int32_t hostLoad(const HostFilter* filter, const char* fileName, unsigned char* bitmap,
                 const HostLoadOptions* options) {
  int32_t result = HOST_ERR_NO_ENTRY;
  unsigned char loadRequest[LOAD_REQUEST_SIZE];
  HostLoadState state = {filter, options, 0, 0};
  const HostFilter* previous = nullptr;
  if (filter == nullptr || filter->load == nullptr) goto cleanup;
  hostBuildLoadRequest(loadRequest, fileName, bitmap, &state);
  previous = hostSetProbingFilter(filter);
  result = filter->load(loadRequest);
  hostSetProbingFilter(previous);
cleanup:
  return result;
}
