// The PNG, PGM and PPM writers. libpng reports errors through longjmp, so
// every function that calls it sets its own return point first and marks
// the writer broken when it is used.
#include "tools/image_output.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Output is written through a stdio buffer of this size: rows go out in a
// few large writes instead of one or two system calls per row.
constexpr size_t OUTPUT_BUFFER_SIZE = 256 * 1024;

// libpng's error callback: keeps the text and jumps back.
void PNGCBAPI onPngWriteError(png_structp png, png_const_charp text) {
  ImageWriter* writer = static_cast<ImageWriter*>(png_get_error_ptr(png));
  std::snprintf(writer->libpngError, sizeof(writer->libpngError), "%s", text != nullptr ? text : "");
  png_longjmp(png, 1);
}

void PNGCBAPI onPngWriteWarning(png_structp png, png_const_charp text) {}

// True when `path` ends in `extension` (with its dot), in any case.
bool hasExtension(const char* path, const char* extension) {
  size_t pathLength = std::strlen(path);
  size_t extensionLength = std::strlen(extension);
  return pathLength > extensionLength && strcasecmp(path + pathLength - extensionLength, extension) == 0;
}

// Frees libpng's state and closes the file, whatever state they are in.
void releaseWriter(ImageWriter* writer) {
  if (writer->png != nullptr) png_destroy_write_struct(&writer->png, writer->info != nullptr ? &writer->info : nullptr);
  writer->png = nullptr;
  writer->info = nullptr;
  if (writer->file != nullptr) std::fclose(writer->file);
  writer->file = nullptr;
  std::free(writer->fileBuffer);
  writer->fileBuffer = nullptr;
}

// Sets up libpng on the open file and writes the PNG header chunks.
int startPng(ImageWriter* writer, ToolMessage* message) {
  writer->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, writer, onPngWriteError, onPngWriteWarning);
  if (writer->png != nullptr) writer->info = png_create_info_struct(writer->png);
  if (writer->png == nullptr || writer->info == nullptr) {
    toolMessageSet(message, "%s: not enough memory to write the PNG file", writer->shownPath);
    return 0;
  }
  if (setjmp(png_jmpbuf(writer->png))) {
    toolMessageSet(message, "%s: the PNG file could not be written (%s)", writer->shownPath, writer->libpngError);
    return 0;
  }
  png_init_io(writer->png, writer->file);
  png_set_IHDR(writer->png, writer->info, png_uint_32(writer->width), png_uint_32(writer->height), 8,
               writer->channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer->png, writer->info);
  return 1;
}

// One PNG row; libpng's errors come back here.
int writePngRow(ImageWriter* writer, const unsigned char* row, ToolMessage* message) {
  if (setjmp(png_jmpbuf(writer->png))) {
    toolMessageSet(message, "%s: the PNG file could not be written (%s)", writer->shownPath, writer->libpngError);
    return 0;
  }
  png_write_row(writer->png, row);
  return 1;
}

// The PNG's closing chunks.
int endPng(ImageWriter* writer, ToolMessage* message) {
  if (setjmp(png_jmpbuf(writer->png))) {
    toolMessageSet(message, "%s: the PNG file could not be written (%s)", writer->shownPath, writer->libpngError);
    return 0;
  }
  png_write_end(writer->png, writer->info);
  return 1;
}

}  // namespace

int outputKindFromName(const char* path, OutputKind* kind) {
  if (hasExtension(path, ".png")) *kind = OUTPUT_PNG;
  else if (hasExtension(path, ".pgm")) *kind = OUTPUT_PGM;
  else if (hasExtension(path, ".ppm")) *kind = OUTPUT_PPM;
  else return 0;
  return 1;
}

// Opens the file and writes the header of the chosen kind.
int imageWriterOpen(ImageWriter* writer, OutputKind kind, const char* filePath, const char* shownPath, int32_t width,
                    int32_t height, int channels, ToolMessage* message) {
  int result = 0;
  std::memset(writer, 0, sizeof(*writer));
  writer->kind = kind;
  writer->channels = channels;
  writer->width = width;
  writer->height = height;
  writer->shownPath = shownPath;
  if ((kind == OUTPUT_PGM && channels != 1) || (kind == OUTPUT_PPM && channels != 3) ||
      (channels != 1 && channels != 3) || width < 1 || height < 1) {
    toolMessageSet(message, "%s: cannot write a %d x %d image with %d channels", shownPath, int(width), int(height),
                   channels);
    goto cleanup;
  }
  writer->file = std::fopen(filePath, "wb");
  if (writer->file == nullptr) {
    toolMessageSet(message, "%s: cannot create the output file (%s)", shownPath, std::strerror(errno));
    goto cleanup;
  }
  // The C library takes the size only with a buffer of the caller's; without
  // one the default stays.
  writer->fileBuffer = static_cast<char*>(std::malloc(OUTPUT_BUFFER_SIZE));
  if (writer->fileBuffer != nullptr) std::setvbuf(writer->file, writer->fileBuffer, _IOFBF, OUTPUT_BUFFER_SIZE);
  if (kind == OUTPUT_PNG) {
    if (!startPng(writer, message)) goto cleanup;
  } else if (std::fprintf(writer->file, "P%c\n%d %d\n255\n", kind == OUTPUT_PGM ? '5' : '6', int(width),
                          int(height)) < 0) {
    toolMessageSet(message, "%s: the output could not be written in full (%s)", shownPath, std::strerror(errno));
    goto cleanup;
  }
  result = 1;
cleanup:
  if (!result) releaseWriter(writer);
  return result;
}

// Refuses rows beyond the height, so a file never grows past its header.
int imageWriterRow(ImageWriter* writer, const unsigned char* row, ToolMessage* message) {
  int result = 0;
  size_t rowBytes = size_t(writer->width) * size_t(writer->channels);
  if (writer->broken || writer->file == nullptr || writer->rowsWritten >= writer->height) {
    toolMessageSet(message, "%s: more rows than the image holds", writer->shownPath);
    goto cleanup;
  }
  if (writer->kind == OUTPUT_PNG) {
    if (!writePngRow(writer, row, message)) goto cleanup;
  } else if (std::fwrite(row, 1, rowBytes, writer->file) != rowBytes) {
    toolMessageSet(message, "%s: the output could not be written in full (%s)", writer->shownPath,
                   std::strerror(errno));
    goto cleanup;
  }
  writer->rowsWritten++;
  result = 1;
cleanup:
  if (!result) writer->broken = 1;
  return result;
}

// Only a complete image is finished; the close itself is checked because
// buffered bytes reach the disk only then.
int imageWriterFinish(ImageWriter* writer, ToolMessage* message) {
  int result = 0;
  FILE* file = writer->file;
  if (writer->broken || file == nullptr || writer->rowsWritten != writer->height) {
    toolMessageSet(message, "%s: the image ended after %d of its %d rows", writer->shownPath,
                   int(writer->rowsWritten), int(writer->height));
    goto cleanup;
  }
  if (writer->kind == OUTPUT_PNG && !endPng(writer, message)) goto cleanup;
  if (writer->png != nullptr) png_destroy_write_struct(&writer->png, &writer->info);
  writer->png = nullptr;
  writer->info = nullptr;
  writer->file = nullptr;
  if (std::ferror(file) != 0) {
    std::fclose(file);
    toolMessageSet(message, "%s: the output could not be written in full", writer->shownPath);
    goto cleanup;
  }
  if (std::fclose(file) != 0) {
    toolMessageSet(message, "%s: the output could not be written in full (%s)", writer->shownPath,
                   std::strerror(errno));
    goto cleanup;
  }
  std::free(writer->fileBuffer);
  writer->fileBuffer = nullptr;
  result = 1;
cleanup:
  if (!result) releaseWriter(writer);
  return result;
}

void imageWriterAbandon(ImageWriter* writer) { releaseWriter(writer); }
