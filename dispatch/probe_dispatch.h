// The probe behind fltInfo: DOS EPS header, PostScript raster header, or
// the EPSI preview of a PostScript file without a raster the scan reads.
#pragma once

#include <cstdint>

// Probes the file of a ProbeRequest from its start and fills its ImageInfo.
// Returns RES_SUCCESS, RES_NOT_RECOGNIZED or ERR_NO_MEMORY.
int32_t probeFile(void* probeRequest);

// The same without the PostScript evaluator: the raster loader's second
// probe, which must stand just after the text scan's raster statement.
int32_t probeFileByTextScan(void* probeRequest);
