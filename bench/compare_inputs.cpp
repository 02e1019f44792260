// compare_inputs FOLDER SIZE [SMALL_FILES]: writes the inputs bench/compare
// runs every program on, without the module (so every peer reads the same
// files):
//   grey.pgm      SIZE x SIZE 8-bit grey, a pattern that uses every digit
//   colour.eps    SIZE x SIZE 24-bit, drawn by "false 3 colorimage", rows of
//                 R, G, B in 120-digit lines (LF), one point per pixel
//   prologue.eps  1 MiB of comments and drawing before the statement that
//                 draws a 64 x 64 grey raster in the writer's layout
//   definitions.eps  1 MiB of "/name value def" lines before the same raster
//   small/NNNNN.eps  SMALL_FILES (default 10000) writer-layout 8 x 8 files
// Exit status 0 when every file was written.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/grey_pattern.h"
#include "bench/prologue_text.h"

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";


bool writeFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The text the module's writer makes of a grey image of width x height,
// after its first line.
std::string writerBody(int width, int height) {
  char text[1024];
  int pointWidth = int(unsigned(width) * 1250u) / 1000, pointHeight = int(unsigned(height) * 1250u) / 1000;
  std::snprintf(text, sizeof text,
                "%%%%TemplateBox:0 0 %d %d\r\n%%%%BoundingBox: 0 0 %d %d\r\n%%%%PageOrigin:0 0\r\n/width %d def\r\n"
                "/height %d def\r\n/pixwidth %d def\r\n/pixheight %d def\r\n/picstr width string def\r\n/dopic {\r\n"
                "gsave\r\nwidth height 8\r\n[width 0 0 height neg 0 height]\r\n"
                "{currentfile picstr readhexstring pop}\r\nimage\r\ngrestore\r\n} def\r\npixwidth pixheight scale\r\n"
                "dopic\r\n",
                width, height, pointWidth, pointHeight, width, height, pointWidth, pointHeight);
  return text + writerHexRows(width, height) + "%%Trailer\r\nshowpage\r\n";
}

bool writeGreyPgm(const std::string& path, int size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  std::vector<unsigned char> row(static_cast<size_t>(size));
  bool ok = file != nullptr && std::fprintf(file, "P5\n%d %d\n255\n", size, size) > 0;
  for (int y = 0; ok && y < size; y++) {
    for (int x = 0; x < size; x++) row[size_t(x)] = benchGreyPixel(x, y);
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  return file != nullptr && std::fclose(file) == 0 && ok;
}

bool writeColourEps(const std::string& path, int size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  std::string text;
  bool ok = file != nullptr &&
            std::fprintf(file,
                         "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 %d %d\n/picstr %d string def\n%d %d scale\n"
                         "%d %d 8 [%d 0 0 -%d 0 %d] {currentfile picstr readhexstring pop} false 3 colorimage\n",
                         size, size, 3 * size, size, size, size, size, size, size, size) > 0;
  for (int y = 0; ok && y < size; y++) {
    int onLine = 0;
    text.clear();
    for (int x = 0; x < size; x++) {
      unsigned char rgb[3] = {(unsigned char)(x * 255 / size), (unsigned char)(y * 255 / size), benchGreyPixel(x, y)};
      for (unsigned char byte : rgb) {
        text += HEX_DIGITS[byte >> 4];
        text += HEX_DIGITS[byte & 15];
        if ((onLine += 2) == 120) {
          text += '\n';
          onLine = 0;
        }
      }
    }
    if (onLine != 0) text += '\n';
    ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  }
  ok = ok && std::fputs("showpage\n", file) >= 0;
  return file != nullptr && std::fclose(file) == 0 && ok;
}

// Drawing programs' prologue lines before a small writer-layout raster.
std::string prologueEps() { return drawingPrologue() + writerBody(64, 64); }

// A prologue of definitions before the same raster.
std::string definitionsEps() { return definitionPrologue() + writerBody(64, 64); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: compare_inputs FOLDER SIZE [SMALL_FILES]\n");
    return 2;
  }
  std::string folder = argv[1];
  int size = std::atoi(argv[2]);
  int smallFiles = argc == 4 ? std::atoi(argv[3]) : 10000;
  if (size < 1 || size > 20000 || smallFiles < 0) {
    std::fprintf(stderr, "compare_inputs: SIZE must be 1 to 20000\n");
    return 2;
  }
  bool ok = writeGreyPgm(folder + "/grey.pgm", size) && writeColourEps(folder + "/colour.eps", size) &&
            writeFile(folder + "/prologue.eps", prologueEps()) &&
            writeFile(folder + "/definitions.eps", definitionsEps());
  mkdir((folder + "/small").c_str(), 0755);
  std::string small = "%!PS-Adobe-3.0 EPSF-3.0\r\n" + writerBody(8, 8);
  for (int k = 0; ok && k < smallFiles; k++) {
    char name[64];
    std::snprintf(name, sizeof name, "/small/%05d.eps", k);
    ok = writeFile(folder + name, small);
  }
  if (!ok) std::fprintf(stderr, "compare_inputs: cannot write the inputs into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
