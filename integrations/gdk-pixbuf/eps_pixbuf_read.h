// Reading an EPS file into a GdkPixbuf through the EPS module, in-process:
// the host stand-in loads KVXEPSFM.DLL from the folder this loader lives
// in, probes the file and loads it row by row, and every row is converted
// to RGB (tools/row_conversion.h) straight into the pixbuf.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

// What the caller of epsPixbufRead asks about the image before its pixels
// are made: `width` and `height` may be lowered to ask for a smaller image
// (ignored: gdk-pixbuf scales afterwards), or set to 0 to skip the pixels.
typedef void (*EpsPixbufSizeQuery)(int* width, int* height, void* context);

// Reads the EPS file at `path`. Returns a new pixbuf (RGB, 8 bits, no
// alpha) or null with `error` set (GDK_PIXBUF_ERROR_UNKNOWN_TYPE when the
// module does not read the file, GDK_PIXBUF_ERROR_CORRUPT_IMAGE when the
// load fails, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, GDK_PIXBUF_ERROR_FAILED
// when the module cannot be loaded). `*skipped` becomes 1 when the size
// query asked for no pixels (null then, without an error).
GdkPixbuf* epsPixbufRead(const char* path, EpsPixbufSizeQuery sizeQuery, void* context, int* skipped, GError** error);
