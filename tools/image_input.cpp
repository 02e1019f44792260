// Input detection and the bitmap both readers fill.
#include "tools/image_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "interface/records.h"
#include "toolkit/host/host.h"
#include "tools/system_files.h"

namespace {

const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The host keeps at most 1 GiB of pixel storage per bitmap.
constexpr int64_t INPUT_STORAGE_LIMIT = int64_t(1) << 30;
// The writer's prologue and trailer, with room to spare.
constexpr int64_t EPS_PROLOGUE_BOUND = 1024;

// Fills `entries` with the 256 grey levels as (blue, green, red, 0).
void makeGreyPalette(unsigned char* entries) {
  for (int level = 0; level < 256; level++) {
    entries[level * 4 + 0] = (unsigned char)level;
    entries[level * 4 + 1] = (unsigned char)level;
    entries[level * 4 + 2] = (unsigned char)level;
    entries[level * 4 + 3] = 0;
  }
}

}  // namespace

// Reads up to 8 bytes; a shorter file is simply not PNG or PNM.
int detectInputKind(const char* path, InputKind* kind, ToolMessage* message) {
  int result = 0;
  unsigned char start[8];
  size_t got = 0;
  FILE* file = systemOpenFile(path, "rb");
  if (file == nullptr) {
    toolMessageSet(message, "%s: the input file cannot be opened (%s)", path, std::strerror(errno));
    goto cleanup;
  }
  got = std::fread(start, 1, sizeof(start), file);
  if (std::ferror(file)) {
    toolMessageSet(message, "%s: the input file cannot be read (%s)", path, std::strerror(errno));
    goto cleanup;
  }
  *kind = INPUT_OTHER;
  if (got == sizeof(start) && std::memcmp(start, PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) == 0)
    *kind = INPUT_PNG;
  else if (got >= 2 && start[0] == 'P' && start[1] >= '1' && start[1] <= '7')
    *kind = INPUT_PNM;
  result = 1;
cleanup:
  if (file != nullptr) std::fclose(file);
  return result;
}

// Dispatches to the reader of the detected kind.
int readInputImage(const InputSource* source, InputKind kind, unsigned char* bitmap, ToolMessage* message) {
  if (kind == INPUT_PNG) return readPngImage(source, bitmap, message);
  if (kind == INPUT_PNM) return readPnmImage(source, bitmap, message);
  toolMessageSet(message, "%s: the input is neither a PNG nor a PNM image", source->shownPath);
  return 0;
}

// Both sizes are below 2^31, so every product here fits in 64 bits.
int64_t epsFileSizeBound(int64_t width, int64_t height) {
  int64_t rowBytes = 2 * width + 2 * (width / 60 + 1);
  return EPS_PROLOGUE_BOUND + rowBytes * height;
}

// Checks the size in 64 bits before the host sees it, then makes the
// storage and, for grey, the palette that says what the levels mean.
int prepareInputBitmap(unsigned char* bitmap, const InputSource* source, int64_t width, int64_t height, int grey,
                       ToolMessage* message) {
  const char* path = source->shownPath;
  int result = 0;
  int32_t bitsPerPixel = grey ? 8 : 24;
  int64_t rowBytes = 0;
  unsigned char palette[256 * 4];
  if (width < 1 || height < 1) {
    toolMessageSet(message, "%s: the image has no pixels", path);
    goto cleanup;
  }
  if (width > INT32_MAX || height > INT32_MAX) {
    toolMessageSet(message, "%s: the image is too large (%lld x %lld)", path, (long long)width, (long long)height);
    goto cleanup;
  }
  if (source->forEps && epsFileSizeBound(width, height) > EPS_FILE_SIZE_LIMIT) {
    toolMessageSet(message, "%s: the image is too large for an EPS file (%lld x %lld), which must stay below 2 GiB", path,
                   (long long)width, (long long)height);
    goto cleanup;
  }
  if (width * height > source->pixelLimit) {
    toolMessageSet(message, "%s: the image has %lld pixels (%lld x %lld), more than the limit of %lld; --max-pixels "
                   "raises it", path, (long long)(width * height), (long long)width, (long long)height,
                   (long long)source->pixelLimit);
    goto cleanup;
  }
  // Both factors are below 2^31 here and the limit is divided, not
  // multiplied, so nothing can overflow.
  rowBytes = width <= INT32_MAX ? 4 * ((width * bitsPerPixel + 31) / 32) : INPUT_STORAGE_LIMIT + 1;
  if (height > INT32_MAX || rowBytes > INPUT_STORAGE_LIMIT || height > INPUT_STORAGE_LIMIT / rowBytes) {
    toolMessageSet(message, "%s: the image is too large (%lld x %lld)", path, (long long)width, (long long)height);
    goto cleanup;
  }
  if (!hostBitmapCreate(bitmap, int32_t(width), int32_t(height), bitsPerPixel)) {
    toolMessageSet(message, "%s: not enough memory for a %lld x %lld image", path, (long long)width,
                   (long long)height);
    goto cleanup;
  }
  if (grey) {
    makeGreyPalette(palette);
    if (!hostBitmapSetPalette(bitmap, palette, 256)) {
      toolMessageSet(message, "%s: not enough memory for the grey palette", path);
      goto cleanup;
    }
  }
  result = 1;
cleanup:
  return result;
}
