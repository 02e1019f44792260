// Binary PNM input: P5 (grey) and P6 (RGB) with a maxval of 255. The
// header is read token by token ('#' comments allowed between tokens); the
// raster follows a single whitespace byte after the maxval.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/records.h"
#include "tools/image_input.h"
#include "toolkit/host/host.h"
#include "tools/system_files.h"

namespace {

constexpr int64_t PNM_NUMBER_LIMIT = INT32_MAX;

bool isPnmSpace(int byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f'; }

// Reads one decimal header number, skipping whitespace and comments before
// it. Returns 1 with `value` set, 0 for a missing, malformed or too large
// number. The byte after the digits is consumed (it must be whitespace).
int readPnmNumber(FILE* file, int64_t* value) {
  int byte = std::fgetc(file);
  int64_t number = 0;
  int digits = 0;
  for (;;) {
    while (byte != EOF && isPnmSpace(byte)) byte = std::fgetc(file);
    if (byte != '#') break;
    while (byte != EOF && byte != '\n' && byte != '\r') byte = std::fgetc(file);
  }
  while (byte >= '0' && byte <= '9') {
    number = number * 10 + (byte - '0');
    if (number > PNM_NUMBER_LIMIT) return 0;
    digits++;
    byte = std::fgetc(file);
  }
  if (digits == 0 || !isPnmSpace(byte)) return 0;
  *value = number;
  return 1;
}

// Copies one file row into a bitmap row: grey as it is, RGB reversed into
// the bitmap's B, G, R order.
void storePnmRow(const unsigned char* fileRow, unsigned char* bitmapRow, int64_t width, int grey) {
  if (grey) {
    std::memcpy(bitmapRow, fileRow, size_t(width));
    return;
  }
  for (int64_t x = 0; x < width; x++) {
    bitmapRow[x * 3 + 0] = fileRow[x * 3 + 2];
    bitmapRow[x * 3 + 1] = fileRow[x * 3 + 1];
    bitmapRow[x * 3 + 2] = fileRow[x * 3 + 0];
  }
}

// Read through a buffer of this size: glibc's own 4 KiB one would make a
// read(2) for every row or so of a large image.
constexpr size_t INPUT_BUFFER_SIZE = 256 * 1024;

}  // namespace

// Refuses every PNM variant other than P5 and P6 at maxval 255, and a
// raster that ends before its last row.
int readPnmImage(const InputSource* source, unsigned char* bitmap, ToolMessage* message) {
  int result = 0;
  const char* path = source->shownPath;
  FILE* file = systemOpenFile(source->path, "rb");
  char* fileBuffer = file != nullptr ? static_cast<char*>(std::malloc(INPUT_BUFFER_SIZE)) : nullptr;
  unsigned char* fileRow = nullptr;
  char magic[2];
  int grey = 0;
  int64_t width = 0, height = 0, maxval = 0;
  size_t fileRowBytes = 0;
  if (file == nullptr) {
    toolMessageSet(message, "%s: the input file cannot be opened (%s)", path, std::strerror(errno));
    goto cleanup;
  }
  if (fileBuffer != nullptr) std::setvbuf(file, fileBuffer, _IOFBF, INPUT_BUFFER_SIZE);
  if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P') {
    toolMessageSet(message, "%s: not a PNM file", path);
    goto cleanup;
  }
  if (magic[1] != '5' && magic[1] != '6') {
    toolMessageSet(message, "%s: PNM type P%c is not supported: only binary PGM (P5) and PPM (P6) are read",
                   path, magic[1]);
    goto cleanup;
  }
  grey = magic[1] == '5';
  if (!readPnmNumber(file, &width) || !readPnmNumber(file, &height) || !readPnmNumber(file, &maxval)) {
    toolMessageSet(message, "%s: the PNM header is damaged", path);
    goto cleanup;
  }
  if (maxval != 255) {
    toolMessageSet(message, "%s: PNM maxval %lld is not supported: only 255 is read", path, (long long)maxval);
    goto cleanup;
  }
  if (!prepareInputBitmap(bitmap, source, width, height, grey, message)) goto cleanup;
  fileRowBytes = size_t(width) * (grey ? 1 : 3);
  fileRow = static_cast<unsigned char*>(std::malloc(fileRowBytes));
  if (fileRow == nullptr) {
    toolMessageSet(message, "%s: not enough memory for a row", path);
    goto cleanup;
  }
  for (int64_t y = 0; y < height; y++) {
    if (std::fread(fileRow, 1, fileRowBytes, file) != fileRowBytes) {
      toolMessageSet(message, "%s: the PNM file ends before its last row", path);
      goto cleanup;
    }
    storePnmRow(fileRow, hostBitmapRow(bitmap, int32_t(y)), width, grey);
  }
  result = 1;
cleanup:
  std::free(fileRow);
  if (file != nullptr) std::fclose(file);
  std::free(fileBuffer);  // only once the stream that used it is closed
  return result;
}
