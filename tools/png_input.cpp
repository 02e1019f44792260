// PNG input through libpng. Transforms bring every colour type and bit
// depth to 8 bits per sample in one of four layouts (grey, grey + alpha,
// RGB, RGBA); alpha is then composited onto white while the row is copied
// into the host bitmap.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/image_input.h"
#include "toolkit/host/host.h"
#include "tools/system_files.h"

namespace {

// Interlaced images are decoded whole before they are copied; their
// decoded size is bounded like the host's storage.
constexpr uint64_t PNG_WHOLE_IMAGE_LIMIT = uint64_t(1) << 30;

// Everything one read holds, so the cleanup after a libpng error (which
// returns through longjmp) finds it in memory rather than in locals.
struct PngReader {
  const InputSource* source;
  const char* path;  // the name in messages
  FILE* file;
  png_structp png;
  png_infop info;
  unsigned char* decodedRow;     // one decoded row (non-interlaced files)
  unsigned char* decodedImage;   // the whole image (interlaced files)
  unsigned char** rowPointers;   // rows of decodedImage
  char libpngError[256];
  ToolMessage* message;
};

// libpng's error callback: keeps the text and returns to decodePng.
void PNGCBAPI onPngError(png_structp png, png_const_charp text) {
  PngReader* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(reader->libpngError, sizeof(reader->libpngError), "%s", text != nullptr ? text : "");
  png_longjmp(png, 1);
}

// Warnings (unknown chunks, profile remarks) do not stop a conversion.
void PNGCBAPI onPngWarning(png_structp png, png_const_charp text) {}

// A sample with coverage `alpha` over a white background, rounded.
unsigned char overWhite(unsigned value, unsigned alpha) {
  return (unsigned char)((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// Copies one decoded row into a bitmap row: grey rows stay grey, colour
// rows are reversed into B, G, R, and alpha is flattened onto white.
void storePngRow(const unsigned char* decoded, unsigned char* bitmapRow, png_uint_32 width, int channels) {
  for (png_uint_32 x = 0; x < width; x++) {
    const unsigned char* pixel = decoded + size_t(x) * size_t(channels);
    if (channels == 1) {
      bitmapRow[x] = pixel[0];
    } else if (channels == 2) {
      bitmapRow[x] = overWhite(pixel[0], pixel[1]);
    } else {
      unsigned alpha = channels == 4 ? pixel[3] : 255u;
      bitmapRow[size_t(x) * 3 + 0] = overWhite(pixel[2], alpha);
      bitmapRow[size_t(x) * 3 + 1] = overWhite(pixel[1], alpha);
      bitmapRow[size_t(x) * 3 + 2] = overWhite(pixel[0], alpha);
    }
  }
}

// All libpng calls. A libpng error comes back through setjmp and returns
// 0; everything allocated lives in `reader` and is freed by the caller.
int decodePng(PngReader* reader, unsigned char* bitmap) {
  png_uint_32 width = 0, height = 0;
  int channels = 0, passes = 0;
  size_t rowBytes = 0;
  if (setjmp(png_jmpbuf(reader->png))) {
    toolMessageSet(reader->message, "%s: the PNG file is damaged or truncated (%s)", reader->path,
                   reader->libpngError);
    return 0;
  }
  png_init_io(reader->png, reader->file);
  png_read_info(reader->png, reader->info);
  png_set_expand(reader->png);
  png_set_strip_16(reader->png);
  passes = png_set_interlace_handling(reader->png);
  png_read_update_info(reader->png, reader->info);
  width = png_get_image_width(reader->png, reader->info);
  height = png_get_image_height(reader->png, reader->info);
  channels = png_get_channels(reader->png, reader->info);
  rowBytes = png_get_rowbytes(reader->png, reader->info);
  if (channels < 1 || channels > 4 || png_get_bit_depth(reader->png, reader->info) != 8 ||
      rowBytes != size_t(width) * size_t(channels)) {
    toolMessageSet(reader->message, "%s: this PNG layout is not supported", reader->path);
    return 0;
  }
  if (!prepareInputBitmap(bitmap, reader->source, width, height, channels <= 2, reader->message)) return 0;
  if (passes == 1) {
    reader->decodedRow = static_cast<unsigned char*>(std::malloc(rowBytes));
    if (reader->decodedRow == nullptr) {
      toolMessageSet(reader->message, "%s: not enough memory for a row", reader->path);
      return 0;
    }
    for (png_uint_32 y = 0; y < height; y++) {
      png_read_row(reader->png, reader->decodedRow, nullptr);
      storePngRow(reader->decodedRow, hostBitmapRow(bitmap, int32_t(y)), width, channels);
    }
    return 1;
  }
  if (uint64_t(rowBytes) * height > PNG_WHOLE_IMAGE_LIMIT) {
    toolMessageSet(reader->message, "%s: the interlaced image is too large", reader->path);
    return 0;
  }
  reader->decodedImage = static_cast<unsigned char*>(std::malloc(rowBytes * height));
  reader->rowPointers = static_cast<unsigned char**>(std::malloc(sizeof(unsigned char*) * height));
  if (reader->decodedImage == nullptr || reader->rowPointers == nullptr) {
    toolMessageSet(reader->message, "%s: not enough memory to decode the interlaced image", reader->path);
    return 0;
  }
  for (png_uint_32 y = 0; y < height; y++) reader->rowPointers[y] = reader->decodedImage + rowBytes * y;
  png_read_image(reader->png, reader->rowPointers);
  for (png_uint_32 y = 0; y < height; y++)
    storePngRow(reader->rowPointers[y], hostBitmapRow(bitmap, int32_t(y)), width, channels);
  return 1;
}

}  // namespace

// Opens the file, sets up libpng and decodes; releases in reverse order.
int readPngImage(const InputSource* source, unsigned char* bitmap, ToolMessage* message) {
  int result = 0;
  const char* path = source->shownPath;
  PngReader reader;
  std::memset(&reader, 0, sizeof(reader));
  reader.source = source;
  reader.path = path;
  reader.message = message;
  reader.file = systemOpenFile(source->path, "rb");
  if (reader.file == nullptr) {
    toolMessageSet(message, "%s: the input file cannot be opened (%s)", path, std::strerror(errno));
    goto cleanup;
  }
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onPngError, onPngWarning);
  if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
  if (reader.png == nullptr || reader.info == nullptr) {
    toolMessageSet(message, "%s: not enough memory to read the PNG file", path);
    goto cleanup;
  }
  result = decodePng(&reader, bitmap);
cleanup:
  std::free(reader.rowPointers);
  std::free(reader.decodedImage);
  std::free(reader.decodedRow);
  if (reader.png != nullptr) png_destroy_read_struct(&reader.png, reader.info != nullptr ? &reader.info : nullptr, nullptr);
  if (reader.file != nullptr) std::fclose(reader.file);
  return result;
}
