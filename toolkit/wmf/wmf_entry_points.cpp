// The filter's exported entry points, with the toolkit's filter contract.
#include "interface/export.h"
#include "toolkit/wmf/wmf_filter.h"

FLT_EXPORT int32_t FLT_CALL fltInfo(void* probeRequest) { return probeWmf(probeRequest); }

FLT_EXPORT int32_t FLT_CALL fltLoad(void* loadRequest) { return loadWmf(loadRequest); }
