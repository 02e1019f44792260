// The raster header scan: finds the statement that draws a PostScript
// raster with "image" or "colorimage" and resolves its size and depth,
// following the file's own name definitions.
#pragma once

#include <cstdint>

// Scans the open file from its start, using `statement` (room for
// STATEMENT_CAPACITY characters and a terminator) for every statement, and
// fills `imageInfo` (format, width, height, bits per pixel, size,
// compression). On success the file stands just after the statement that
// ended the scan, where the hexadecimal data begins. Width and height stay
// written when a later step fails. Returns RES_SUCCESS, RES_NOT_RECOGNIZED
// or ERR_NO_MEMORY; everything the scan allocated is freed.
int32_t scanRasterHeader(int32_t handle, unsigned char* imageInfo, char* statement);
