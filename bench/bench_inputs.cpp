// Input files for the benchmarks.
#include "bench/bench_inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "interface/codes.h"
#include "interface/records.h"
#include "tests/support/fixtures/tiff_fixtures.h"

int benchMakeGreyBitmap(unsigned char* bitmap, int32_t width, int32_t height) {
  hostBitmapClear(bitmap);
  if (!hostBitmapCreate(bitmap, width, height, 8)) return 0;
  for (int32_t y = 0; y < height; y++) {
    unsigned char* row = hostBitmapRow(bitmap, y);
    for (int32_t x = 0; x < width; x++) row[x] = benchGreyPixel(x, y);
  }
  return 1;
}

int32_t benchWriteGreyEps(const HostFilter* filter, const std::string& path) {
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  int32_t result = ERR_NO_MEMORY;
  if (benchMakeGreyBitmap(bitmap, BENCH_GREY_SIZE, BENCH_GREY_SIZE)) {
    result = hostSave(filter, path.c_str(), bitmap);
  }
  hostBitmapRelease(bitmap);
  return result;
}

// The colorimage file: header comments, the string the read procedure
// fills, a scale of one point per pixel, the raster statement on one line,
// then each row's R, G, B bytes as uppercase digits in lines of 120.
bool benchWriteColourEps(const std::string& path) {
  static const char digits[] = "0123456789ABCDEF";
  const int32_t size = BENCH_COLOUR_SIZE;
  std::ofstream out(path, std::ios::binary);
  char line[256];
  std::snprintf(line, sizeof line,
                "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 %d %d\n/picstr %d string def\n%d %d scale\n"
                "%d %d 8 [%d 0 0 -%d 0 %d] {currentfile picstr readhexstring pop} false 3 colorimage\n",
                size, size, 3 * size, size, size, size, size, size, size, size);
  out << line;
  std::string text;
  for (int32_t y = 0; y < size; y++) {
    text.clear();
    int digitsOnLine = 0;
    for (int32_t x = 0; x < size; x++) {
      unsigned char rgb[3] = {static_cast<unsigned char>(x * 255 / size), static_cast<unsigned char>(y * 255 / size),
                              benchGreyPixel(x, y)};
      for (unsigned char byte : rgb) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
        digitsOnLine += 2;
        if (digitsOnLine == 120) {
          text += '\n';
          digitsOnLine = 0;
        }
      }
    }
    if (digitsOnLine != 0) text += '\n';
    out << text;
  }
  out << "showpage\n";
  return bool(out);
}

bool benchWriteTiffPreviewEps(const std::string& path, int compression) {
  TiffFixture fixture = {TIFF_FIXTURE_GREY8, uint16_t(compression), BENCH_PREVIEW_SIZE, BENCH_PREVIEW_SIZE, 64};
  std::string tiff = tiffFixtureBytes(fixture);
  if (tiff.empty()) return false;
  std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 2000 2000\r\nshowpage\r\n";
  std::string file = dosEpsWithTiffPreview(postscript, tiff);
  std::ofstream out(path, std::ios::binary);
  out.write(file.data(), std::streamsize(file.size()));
  return bool(out);
}

int64_t benchFileSize(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return -1;
  return int64_t(status.st_size);
}

// The path object is never destroyed, so the exit handler can still read
// it after static destruction has begun.
const std::string& benchFolder() {
  static const std::string& folder = *new std::string([] {
    char pattern[] = "/tmp/eps-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string path = made ? made : "/tmp";
    if (made) {
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(benchFolder(), ignored);
      });
    }
    return path;
  }());
  return folder;
}
