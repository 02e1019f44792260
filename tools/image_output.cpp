// The PNG, PGM and PPM writers. libpng reports errors through longjmp, so
// every function that calls it sets its own return point first and marks
// the writer broken when it is used.
#include "tools/image_output.h"

#include <cerrno>
#include <cstring>

namespace {

// libpng's error callback: keeps the text and jumps back.
void PNGCBAPI onPngWriteError(png_structp png, png_const_charp text) {
  ImageWriter* writer = static_cast<ImageWriter*>(png_get_error_ptr(png));
  std::snprintf(writer->libpngError, sizeof(writer->libpngError), "%s", text != nullptr ? text : "");
  png_longjmp(png, 1);
}

void PNGCBAPI onPngWriteWarning(png_structp png, png_const_charp text) {}

// Frees libpng's state, whatever state it is in; the file is the caller's.
void releaseWriter(ImageWriter* writer) {
  if (writer->png != nullptr) png_destroy_write_struct(&writer->png, writer->info != nullptr ? &writer->info : nullptr);
  writer->png = nullptr;
  writer->info = nullptr;
  writer->file = nullptr;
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
  if (writer->textCount > 0) png_set_text(writer->png, writer->info, writer->texts, writer->textCount);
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

// ASCII only, so the locale cannot change what an extension means.
int hasExtension(const char* path, const char* extension) {
  size_t pathLength = std::strlen(path);
  size_t extensionLength = std::strlen(extension);
  if (pathLength <= extensionLength) return 0;
  const char* tail = path + pathLength - extensionLength;
  for (size_t k = 0; k < extensionLength; k++) {
    char a = tail[k], b = extension[k];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return 0;
  }
  return 1;
}

int outputKindFromName(const char* path, OutputKind* kind) {
  if (hasExtension(path, ".png")) *kind = OUTPUT_PNG;
  else if (hasExtension(path, ".pgm")) *kind = OUTPUT_PGM;
  else if (hasExtension(path, ".ppm")) *kind = OUTPUT_PPM;
  else return 0;
  return 1;
}

// Writes the header of the chosen kind to the open file.
int imageWriterOpen(ImageWriter* writer, OutputKind kind, FILE* file, const char* shownPath, int32_t width,
                    int32_t height, int channels, const ImageText* texts, int textCount, ToolMessage* message) {
  int result = 0;
  std::memset(writer, 0, sizeof(*writer));
  writer->kind = kind;
  writer->channels = channels;
  writer->width = width;
  writer->height = height;
  writer->shownPath = shownPath;
  writer->textCount = 0;
  for (int k = 0; k < textCount && k < IMAGE_TEXT_CAPACITY; k++) {
    writer->texts[k].compression = PNG_TEXT_COMPRESSION_NONE;
    writer->texts[k].key = const_cast<char*>(texts[k].key);
    writer->texts[k].text = const_cast<char*>(texts[k].value);
    writer->textCount++;
  }
  if ((kind == OUTPUT_PGM && channels != 1) || (kind == OUTPUT_PPM && channels != 3) ||
      (channels != 1 && channels != 3) || width < 1 || height < 1) {
    toolMessageSet(message, "%s: cannot write a %d x %d image with %d channels", shownPath, int(width), int(height),
                   channels);
    goto cleanup;
  }
  writer->file = file;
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

// Only a complete image is finished; the file stays open for its owner,
// who checks the close.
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
    toolMessageSet(message, "%s: the output could not be written in full", writer->shownPath);
    goto cleanup;
  }
  result = 1;
cleanup:
  if (!result) releaseWriter(writer);
  return result;
}

void imageWriterAbandon(ImageWriter* writer) { releaseWriter(writer); }
