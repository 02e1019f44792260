#include "tests/sweeps/sample_files.h"

#include <cstdio>

#include "interface/codes.h"
#include "interface/records.h"
#include "tests/support/fixtures/tiff_fixtures.h"
#include "tests/support/fixtures/wmf_fixtures.h"
#include "tests/support/test_files.h"

namespace {

// libtiff's COMPRESSION_LZW; tiff.h is not included here, as its
// COMPRESSION_ macros would clash with the WMF fixtures' names.
constexpr uint16_t TIFF_COMPRESSION_LZW = 5;

const char HEX_UPPER[] = "0123456789ABCDEF";
const char HEX_LOWER[] = "0123456789abcdef";

// `count` pattern bytes as hexadecimal text, alternating the case of the
// digits and breaking the line every `perLine` bytes with `lineEnd`.
std::string hexText(int count, int seed, int perLine, const std::string& lineEnd) {
  std::string text;
  for (int index = 0; index < count; index++) {
    unsigned value = unsigned(index * 29 + seed * 7 + (index * index) % 13) & 255u;
    const char* digits = index % 2 == 0 ? HEX_UPPER : HEX_LOWER;
    text += digits[value >> 4];
    text += digits[value & 15];
    if ((index + 1) % perLine == 0) text += lineEnd;
  }
  return text + lineEnd;
}

std::string gray8WithDefinitions() {
  return "%!PS-Adobe-3.0 EPSF-3.0\r\n"
         "%%BoundingBox: 0 0 9 4\r\n"
         "/bd {bind def} bind def\r\n"
         "/w 9 def\r\n"
         "/h 4 def\r\n"
         "/str w string bd\r\n"
         "gsave\r\n"
         "w h 8 [w 0 0 h neg 0 h] {currentfile str readhexstring pop} image\r\n" +
         hexText(9 * 4, 1, 7, "\r\n") + "grestore\r\nshowpage\r\n";
}

std::string color24() {
  return "%!PS-Adobe-2.0 EPSF-2.0\n"
         "/picstr 15 string def\n"
         "5 3 8 [5 0 0 -3 0 3] {currentfile picstr readhexstring pop} false 3 colorimage\n" +
         hexText(5 * 3 * 3, 2, 15, "\n") + "showpage\n";
}

std::string bilevelGsave() {
  return "%!PS-Adobe-3.0 EPSF-3.0\r\n"
         "/picstr 2 string def\r\n"
         "gsave 0 0 1 [10 0 0 -3 0 3] {currentfile picstr readhexstring pop} image grestore\r\n" +
         hexText(2 * 3, 3, 2, "\r\n") + "showpage\r\n";
}

std::string tiffPreview() {
  TiffFixture fixture = {TIFF_FIXTURE_GREY8, TIFF_COMPRESSION_LZW, 11, 6, 2};
  return dosEpsWithTiffPreview("%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 11 6\r\n",
                               tiffFixtureBytes(fixture));
}

std::string wmfPreview() {
  wmf_fixture::Image image = wmf_fixture::patternImage(12, 5, 8);
  return wmf_fixture::buildDosEps("%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 12 5\r\n",
                                  wmf_fixture::buildWmf(wmf_fixture::bandedPicture(image, 2, false)), "");
}

// A run-length preview drawn at half its size, so only the pixels it
// samples are expanded.
std::string rle8PreviewShrunk() {
  wmf_fixture::Image image = wmf_fixture::patternImage(12, 6, 8);
  wmf_fixture::Picture picture = wmf_fixture::bandedPicture(image, 1, false, wmf_fixture::COMPRESSION_RLE8);
  picture.rasters[0].destWidth = 6;
  picture.rasters[0].destHeight = 3;
  return wmf_fixture::buildDosEps("%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 12 6\r\n",
                                  wmf_fixture::buildWmf(picture), "");
}

// Definitions closed by a "def" alone on its line and on a line of
// hexadecimal-looking words, each looked at one byte ahead.
std::string gray8DefOnItsOwnLine() {
  return "%!PS-Adobe-3.0 EPSF-3.0\r\n/picstr 3 string def\r\n/w\r\n3\r\ndef\r\n/h {2}\r\ndef\r\n"
         "/ca {fe} def\r\nw h 8 [w 0 0 -h 0 h] {currentfile picstr readhexstring pop} image\r\n"
         "0a1b2c\r\n3d4e5f\r\n";
}

// A DOS EPS file whose TIFF preview takes the TIFF filter's region reader:
// RGB in separate planes of 16 x 16 LZW tiles.
std::string regionTiffPreview() {
  return dosEpsWithTiffPreview("%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 40 20\r\n",
                               readBytes(REGION_TIFF_FIXTURE));
}

// An EPSI preview at 2 bits after PostScript that draws no raster, its
// rows broken over lines of two bytes.
std::string epsiPreview() {
  return "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 9 3\r\n%%BeginPreview: 9 3 2 5\r\n%" +
         hexText(3 * 3, 4, 2, "\r\n%") + "%EndPreview\r\nnewpath 0 0 moveto 9 3 lineto stroke\r\nshowpage\r\n";
}

}  // namespace

int makeSampleBitmap(unsigned char* bitmap, int32_t width, int32_t height, int32_t seed) {
  hostBitmapClear(bitmap);
  if (!hostBitmapCreate(bitmap, width, height, 8)) return 0;
  for (int32_t y = 0; y < height; y++) {
    unsigned char* row = hostBitmapRow(bitmap, y);
    for (int32_t x = 0; x < width; x++) row[x] = (unsigned char)((x * 17 + y * 31 + seed * 11 + x * y) & 255);
  }
  return 1;
}

std::vector<SampleFile> writeSampleFiles(const HostFilter* filter, const std::string& folder) {
  std::vector<SampleFile> files;
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  std::string writerPath = folder + "/writer_raster.eps";
  int saved = 0;
  if (makeSampleBitmap(bitmap, 13, 7, 5)) saved = hostSave(filter, writerPath.c_str(), bitmap) == RES_SUCCESS;
  hostBitmapRelease(bitmap);
  if (!saved) return files;
  files.push_back({"writer_raster", writerPath, FMT_EPS_RASTER});

  struct Made {
    const char* name;
    std::string bytes;
    int32_t format;
  } made[] = {
      {"gray8_defs", gray8WithDefinitions(), FMT_EPS_RASTER},
      {"color24", color24(), FMT_EPS_RASTER},
      {"bilevel_gsave", bilevelGsave(), FMT_EPS_RASTER},
      {"tiff_preview", tiffPreview(), FMT_EPS_TIFF_PREVIEW},
      {"wmf_preview", wmfPreview(), FMT_EPS_WMF_PREVIEW},
      {"rle8_preview_shrunk", rle8PreviewShrunk(), FMT_EPS_WMF_PREVIEW},
      {"gray8_def_own_line", gray8DefOnItsOwnLine(), FMT_EPS_RASTER},
      {"epsi_preview", epsiPreview(), FMT_EPS_RASTER},
      {"region_tiff_preview", regionTiffPreview(), FMT_EPS_TIFF_PREVIEW},
  };
  for (const Made& file : made) {
    std::string path = folder + "/" + file.name + ".eps";
    writeBytes(path, file.bytes);
    files.push_back({file.name, path, file.format});
  }
  return files;
}
