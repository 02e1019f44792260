// The bounded PostScript evaluator: the second reader of PostScript files,
// for those the text scan does not recognise. It runs the file's program,
// with no access to anything but the file, until the page is complete,
// and answers for files whose page is one raster image.
#pragma once

#include <cstdint>

#include "psimage/ps_budget.h"

// Probes the open file from its start and fills the ImageInfo (format
// FMT_EPS_RASTER, size and depth as the page shows the image, compression
// "PostScript program, <encoding>"). Returns RES_SUCCESS,
// RES_NOT_RECOGNIZED or ERR_NO_MEMORY. The handle stays open.
int32_t psimageProbe(int32_t handle, unsigned char* imageInfo);

// Runs the open file's program again and delivers its image into the
// LoadRequest's bitmap row by row, top to bottom as the page shows it.
// Returns RES_SUCCESS, ERR_FORMAT (no raster after all), ERR_NO_MEMORY,
// ERR_FILE_READ (the data ends before the last row), or the value the
// RowCallback returned when it refused a row. The handle stays open.
int32_t psimageLoad(int32_t handle, void* loadRequest, unsigned char* imageInfo);

// The same two entries within budgets over other floors: for fuzz targets,
// which run many small inputs and need each to end quickly. The module's
// own entries use the floors above; nothing a file or a host says changes
// them.
int32_t psimageProbeWithin(int32_t handle, unsigned char* imageInfo, const PsBudgetFloors& floors);
int32_t psimageLoadWithin(int32_t handle, void* loadRequest, unsigned char* imageInfo, const PsBudgetFloors& floors);
