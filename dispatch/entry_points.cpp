// The module's exported entry points. Each hands its record to the
// dispatch or the writer that serves it; fltOptions, the optional fourth,
// sets the calling thread's options for the others, and fltOutcome, the
// optional fifth, tells what the thread's latest probe or load found.
#include "dispatch/load_dispatch.h"
#include "dispatch/options_entry.h"
#include "dispatch/outcome_entry.h"
#include "dispatch/probe_dispatch.h"
#include "epswrite/eps_writer.h"
#include "interface/export.h"

FLT_EXPORT int32_t FLT_CALL fltInfo(void* probeRequest) { return probeFile(probeRequest); }

FLT_EXPORT int32_t FLT_CALL fltLoad(void* loadRequest) { return dispatchLoad(loadRequest); }

FLT_EXPORT int32_t FLT_CALL fltSave(void* saveRequest) { return writeEps(saveRequest); }

FLT_EXPORT int32_t FLT_CALL fltOptions(void* optionsRecord) { return setThreadOptions(optionsRecord); }

FLT_EXPORT int32_t FLT_CALL fltOutcome(void* outcomeRecord) { return readThreadOutcome(outcomeRecord); }
