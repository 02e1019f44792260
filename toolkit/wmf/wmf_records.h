// The record walk: checks the metafile's headers, steps through its
// records by their sizes, follows the window origin and extent, and hands
// each raster record, with its bitmap checked, to a visitor.
#pragma once

#include <cstdint>

#include "toolkit/wmf/wmf_dib.h"

// The placeable header, when the file has one.
struct WmfFileHeader {
  int32_t placeable;  // 1 when the file starts with the placeable header
  int32_t boxLeft, boxTop, boxRight, boxBottom;  // its bounding box, logical units
};

// The window (logical coordinate space) in force at a record.
struct WmfWindow {
  int32_t orgX, orgY;  // logical point at the window's corner
  int32_t extX, extY;  // extent, never 0 when set (signed: negative runs the axis backwards)
  int32_t extSet;      // 1 once an extent was set
};

// One raster record: its bitmap, the part of the bitmap it draws, and
// where it draws it.
struct WmfRaster {
  uint16_t function;                            // WMF_STRETCHDIB, ...
  WmfDib dib;
  int64_t sourceX, sourceTop;                   // source rectangle corner, in rows from the bitmap's top
  int32_t sourceWidth, sourceHeight;            // 0 or below: the record draws nothing
  int32_t destX, destY, destWidth, destHeight;  // destination, logical units (signed sizes)
  WmfWindow window;                             // window in force at the record
};

// Receives each raster record in file order; RES_SUCCESS goes on, any
// other value ends the walk and becomes its result.
typedef int32_t (*WmfRasterVisitor)(void* context, const WmfRaster* raster);

// Walks the metafile in data[0, size). Returns RES_SUCCESS when the walk
// reaches the end record or ends exactly at the end of the data,
// ERR_FORMAT for a bad header, a record that does not fit, a record too
// short for its fields or a raster record whose bitmap this filter cannot
// read, or the visitor's value. `header` receives the placeable header.
int32_t wmfWalkRecords(const unsigned char* data, uint32_t size, WmfFileHeader* header, WmfRasterVisitor visitor,
                       void* context);
