// The module's exported entry points. Each hands its record to the
// dispatch or the writer that serves it.
#include "dispatch/load_dispatch.h"
#include "dispatch/probe_dispatch.h"
#include "epswrite/eps_writer.h"
#include "interface/export.h"

FLT_EXPORT int32_t FLT_CALL fltInfo(void* probeRequest) { return probeFile(probeRequest); }

FLT_EXPORT int32_t FLT_CALL fltLoad(void* loadRequest) { return dispatchLoad(loadRequest); }

FLT_EXPORT int32_t FLT_CALL fltSave(void* saveRequest) { return writeEps(saveRequest); }
