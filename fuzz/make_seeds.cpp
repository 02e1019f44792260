// Writes the seed corpora of the fuzz targets into <folder>/<target>/:
// EPS rasters as the module's writer writes them and hand-made variants
// (image and colorimage, gsave forms, matrix operands, bind def aliases,
// every depth), DOS EPS files with TIFF and WMF previews, the sections
// alone for the preview targets, and control vectors for the save target.
// Run once by hand; the files are kept in the source tree.
//
//   fuzz_make_seeds fuzz/seeds
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "tests/support/fixtures/tiff_fixtures.h"
#include "tests/support/fixtures/wmf_fixtures.h"
#include "toolkit/host/host.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

const char HEADER_LINE[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n";
const char READ_PROCEDURE[] = "{currentfile picstr readhexstring pop}";

std::string seedRoot;
int seedsWritten = 0;

// Writes one seed file; the folder of its target is made on first use.
void writeSeed(const char* target, const std::string& name, const std::string& bytes) {
  std::string folder = seedRoot + "/" + target;
  std::string path = folder + "/" + name;
  mkdir(seedRoot.c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  seedsWritten++;
}

// Hexadecimal text for `bytes` bytes of a pattern, `perLine` bytes a line.
std::string hexRows(size_t bytes, size_t perLine, bool lowerCase, uint32_t seed) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  uint32_t state = seed * 2654435761u + 1u;
  for (size_t index = 0; index < bytes; index++) {
    state = state * 1103515245u + 12345u;
    unsigned char byte = (unsigned char)(state >> 23);
    text += digits[byte >> 4];
    text += digits[byte & 15];
    if ((index + 1) % perLine == 0) text += "\r\n";
  }
  return text + "\r\n";
}

// A plain raster file: header line, body, data, trailer.
std::string rasterFile(const std::string& body, const std::string& data) {
  return std::string(HEADER_LINE) + body + data + "%%Trailer\r\nshowpage\r\n";
}

// The bytes of a file the module's writer made from a grey bitmap.
std::string writerOutput(int32_t width, int32_t height, int32_t depth, bool bottomUp) {
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  std::string path = fuzzScratchPath("seed.eps");
  std::string bytes;
  hostBitmapClear(bitmap);
  hostBitmapCreate(bitmap, width, height, depth);
  unsigned char* pixels = recordGetPointer<unsigned char*>(bitmap, BitmapField::pixels);
  for (int32_t index = 0; pixels != nullptr && index < recordGet32(bitmap, BitmapField::pixelBytes); index++)
    pixels[index] = (unsigned char)(index * 37 + 11);
  if (bottomUp) recordSet32(bitmap, BitmapField::rowOrder, ROW_ORDER_BOTTOM_UP);
  if (hostSave(fuzzLinkedModule(), path.c_str(), bitmap) == RES_SUCCESS) {
    FILE* file = std::fopen(path.c_str(), "rb");
    char chunk[4096];
    size_t got;
    while (file != nullptr && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    if (file != nullptr) std::fclose(file);
  }
  hostBitmapRelease(bitmap);
  return bytes;
}

struct NamedFile {
  std::string name;
  std::string bytes;
};

// Every EPS text seed: the writer's own files and hand-made variants.
std::vector<NamedFile> epsFiles() {
  std::vector<NamedFile> files;
  char body[512];
  files.push_back({"writer_1x1.eps", writerOutput(1, 1, 8, false)});
  files.push_back({"writer_3x2.eps", writerOutput(3, 2, 8, false)});
  files.push_back({"writer_60x2.eps", writerOutput(60, 2, 8, false)});
  files.push_back({"writer_61x3_bottom_up.eps", writerOutput(61, 3, 8, true)});
  files.push_back({"writer_17x4_from_1bit.eps", writerOutput(17, 4, 1, false)});
  files.push_back({"writer_9x5_from_24bit.eps", writerOutput(9, 5, 24, false)});
  files.push_back({"writer_0_high.eps", writerOutput(5, 0, 8, false)});

  std::snprintf(body, sizeof body, "8 4 8 [8 0 0 -4 0 4] %s image\r\n", READ_PROCEDURE);
  files.push_back({"image_one_line.eps", rasterFile(body, hexRows(32, 8, false, 1))});
  std::snprintf(body, sizeof body, "8 4 8 [8 0 0 -4 0 4] %s image\r\n", READ_PROCEDURE);
  files.push_back({"image_lowercase_digits.eps", rasterFile(body, hexRows(32, 5, true, 2))});
  std::snprintf(body, sizeof body, "4 3 8 [4 0 0 -3 0 3] %s false 3 colorimage\r\n", READ_PROCEDURE);
  files.push_back({"colorimage_rgb.eps", rasterFile(body, hexRows(36, 12, false, 3))});
  std::snprintf(body, sizeof body, "4 3 8 [4 0 0 -3 0 3] %s false 4 colorimage\r\n", READ_PROCEDURE);
  files.push_back({"colorimage_cmyk.eps", rasterFile(body, hexRows(48, 16, false, 4))});
  std::snprintf(body, sizeof body, "6 2 4 [6 0 0 -2 0 2] %s false 3 colorimage\r\n", READ_PROCEDURE);
  files.push_back({"colorimage_4bit.eps", rasterFile(body, hexRows(6, 3, false, 5))});
  std::snprintf(body, sizeof body, "0 0 8 [5 0 0 -2 0 2] %s image\r\n", READ_PROCEDURE);
  files.push_back({"image_matrix_operands.eps", rasterFile(body, hexRows(10, 5, false, 6))});
  std::snprintf(body, sizeof body, "gsave 10 2 1 [10 0 0 -2 0 2] %s image grestore\r\n", READ_PROCEDURE);
  files.push_back({"image_gsave_1bit.eps", rasterFile(body, hexRows(4, 2, false, 7))});
  std::snprintf(body, sizeof body, "5 3 4 [5 0 0 -3 0 3] %s image\r\n", READ_PROCEDURE);
  files.push_back({"image_4bit.eps", rasterFile(body, hexRows(9, 3, false, 8))});
  files.push_back({"image_operands_on_lines.eps",
                   rasterFile(std::string("3 2 8\r\n[3 0 0 -2 0 2]\r\n") + READ_PROCEDURE + "\r\nimage\r\n",
                              hexRows(6, 3, false, 9))});
  files.push_back({"definitions_and_procedure.eps",
                   rasterFile(std::string("%%BoundingBox: 0 0 4 2\r\n/w 4 def\r\n/h 2 def\r\n/picstr w string def\r\n"
                                          "/pic {\r\nw h 8 [w 0 0 h neg 0 h]\r\n") +
                                  READ_PROCEDURE + "\r\nimage\r\n} def\r\npic\r\n",
                              hexRows(8, 4, false, 10))});
  files.push_back({"bind_def_alias.eps",
                   rasterFile(std::string("/bd {bind def} bind def\r\n/x 5 bd\r\n/p { gsave 1 2 } bd\r\n"
                                          "3 2 8 [3 0 0 -2 0 2] ") +
                                  READ_PROCEDURE + " image\r\n",
                              hexRows(6, 3, false, 11))});
  files.push_back({"load_def_alias.eps",
                   rasterFile(std::string("/ld /def load def\r\n/x 2 def\r\n/y 2 def\r\nx y 8 [x 0 0 y neg 0 y] ") +
                                  READ_PROCEDURE + " image\r\n",
                              hexRows(4, 2, false, 12))});
  files.push_back({"definition_chain.eps",
                   rasterFile(std::string("/a 3 def\r\n/b a def\r\n/c b def\r\nc 1 8 [c 0 0 -1 0 1] ") +
                                  READ_PROCEDURE + " image\r\n",
                              hexRows(3, 3, false, 13))});
  files.push_back({"self_reference.eps",
                   rasterFile(std::string("/a a def\r\na 1 8 [a 0 0 -1 0 1] ") + READ_PROCEDURE + " image\r\na\r\n",
                              hexRows(3, 3, false, 14))});
  files.push_back({"lf_line_ends.eps", std::string("%!PS-Adobe-3.0\n/width 2 def\n/height 2 def\nwidth height 8 "
                                                   "[width 0 0 height neg 0 height] ") +
                                           READ_PROCEDURE + " image\nA0B0\nC0D0\nshowpage\n"});
  files.push_back({"image_32bit.eps",
                   rasterFile(std::string("2 2 32 [2 0 0 -2 0 2] ") + READ_PROCEDURE + " image\r\n",
                              hexRows(16, 8, false, 15))});
  files.push_back({"image_24bit_samples.eps",
                   rasterFile(std::string("2 2 24 [2 0 0 -2 0 2] ") + READ_PROCEDURE + " image\r\n",
                              hexRows(12, 6, false, 16))});
  files.push_back({"image_data_cut_short.eps",
                   std::string(HEADER_LINE) + "6 6 8 [6 0 0 -6 0 6] " + READ_PROCEDURE + " image\r\nA1B2C3"});
  files.push_back({"wrapping_width.eps", rasterFile(std::string("4294967296 1 8 [3 0 0 -1 0 1] ") + READ_PROCEDURE +
                                                        " image\r\n",
                                                    hexRows(3, 3, false, 17))});
  files.push_back({"comment_with_slash.eps",
                   rasterFile(std::string("%%Title: a/b\r\n%%Creator: x\r\n/q 1 def\r\n2 1 8 [2 0 0 -1 0 1] ") +
                                  READ_PROCEDURE + " image\r\n",
                              hexRows(2, 2, false, 18))});
  std::string manyDefinitions;
  for (int index = 0; index < 520; index++) manyDefinitions += "/d" + std::to_string(index) + " 2 def\r\n";
  files.push_back({"table_overflow_520_definitions.eps",
                   rasterFile(manyDefinitions + "d3 d519 8 [2 0 0 -2 0 2] " + READ_PROCEDURE + " image\r\n",
                              hexRows(4, 2, false, 19))});
  files.push_back({"long_alias_and_word.eps",
                   rasterFile(std::string("/averyverylongaliasname {bind def} bind def\r\n/") + std::string(120, 'w') +
                                  " 3 def\r\n" + std::string(120, 'w') + " 1 8 [3 0 0 -1 0 1] " + READ_PROCEDURE +
                                  " image\r\n",
                              hexRows(3, 3, false, 20))});
  files.push_back({"empty_definitions.eps",
                   rasterFile(std::string("/a def\r\n/def\r\na 1 8 [1 0 0 -1 0 1] ") + READ_PROCEDURE +
                                  " image\r\n",
                              hexRows(1, 1, false, 21))});
  files.push_back({"short_colorimage.eps", rasterFile("1 colorimage\r\n", "FF\r\n")});
  files.push_back({"not_postscript.txt", "hello, this is not a PostScript file at all\r\n"});
  files.push_back({"shorter_than_header.eps", "%!PS-Adobe\r\n"});
  return files;
}

// TIFF files of every kind the sibling decodes.
std::vector<NamedFile> tiffFiles() {
  std::vector<NamedFile> files;
  const TiffFixture fixtures[] = {
      {TIFF_FIXTURE_BILEVEL_MIN_IS_BLACK, 1, 13, 5, 0},   {TIFF_FIXTURE_BILEVEL_MIN_IS_WHITE, 32773, 9, 4, 2},
      {TIFF_FIXTURE_GREY4, 1, 7, 3, 0},                   {TIFF_FIXTURE_GREY8, 5, 8, 6, 3},
      {TIFF_FIXTURE_PALETTE4, 1, 5, 5, 0},                {TIFF_FIXTURE_PALETTE8, 8, 6, 4, 0},
      {TIFF_FIXTURE_RGB24, 1, 4, 3, 1},                   {TIFF_FIXTURE_RGB24, 5, 5, 2, 0},
  };
  for (const TiffFixture& fixture : fixtures) {
    std::string bytes = tiffFixtureBytes(fixture);
    if (!bytes.empty()) files.push_back({tiffFixtureName(fixture) + ".tif", bytes});
  }
  files.push_back({"hand_made_grey8.tif", handMadeGrey8Tiff(6, 3)});
  return files;
}

// Metafiles of the raster records the sibling draws.
std::vector<NamedFile> wmfFiles() {
  using namespace wmf_fixture;
  std::vector<NamedFile> files;
  files.push_back({"stretchdib_8bit.wmf", buildWmf(bandedPicture(patternImage(6, 4, 8), 1, false))});
  files.push_back({"stretchdib_1bit_placeable.wmf", buildWmf(bandedPicture(patternImage(9, 5, 1), 1, true))});
  files.push_back({"bands_4bit.wmf", buildWmf(bandedPicture(patternImage(7, 6, 4), 3, false))});
  files.push_back({"stretchdib_24bit.wmf", buildWmf(bandedPicture(patternImage(5, 3, 24), 1, false))});
  files.push_back({"rle8.wmf", buildWmf(bandedPicture(patternImage(8, 4, 8), 1, false, COMPRESSION_RLE8))});
  files.push_back({"rle4_bands.wmf", buildWmf(bandedPicture(patternImage(6, 4, 4), 2, false, COMPRESSION_RLE4))});
  const uint16_t functions[] = {FUNCTION_DIBSTRETCHBLT, FUNCTION_DIBBITBLT, FUNCTION_SETDIBTODEV};
  const char* names[] = {"dibstretchblt_core_header.wmf", "dibbitblt_top_down.wmf", "setdibtodev.wmf"};
  for (int index = 0; index < 3; index++) {
    Picture picture = bandedPicture(patternImage(5, 4, 24), 1, false);
    for (Raster& raster : picture.rasters) {
      raster.function = functions[index];
      raster.dib.coreHeader = index == 0;
      raster.dib.topDown = index == 1;
    }
    files.push_back({names[index], buildWmf(picture)});
  }
  return files;
}

// `file` with the little-endian 32-bit header field at `offset` replaced.
std::string withField(std::string file, size_t offset, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) file[offset + size_t(shift / 8)] = char((value >> shift) & 0xFF);
  return file;
}

// The two control bytes of the preview targets, then the section.
std::string previewSeed(uint8_t control, const std::string& section) {
  std::string seed;
  seed += char(control);
  seed += char(0);
  return seed + section;
}

void writeProbeAndLoadSeeds() {
  using namespace wmf_fixture;
  std::vector<NamedFile> eps = epsFiles();
  std::vector<NamedFile> tiffs = tiffFiles();
  std::vector<NamedFile> wmfs = wmfFiles();
  // Raster load control bytes: read buffer size - 1, options, width /
  // refused row, fault (see raster_load_case.cpp).
  const struct {
    const char* prefix;
    uint8_t control[4];
  } loadControls[] = {
      {"buffer255", {254, 0, 0, 0}},
      {"buffer_negative", {255, 0, 0, 0}},
      {"buffer1", {0, 0, 0, 0}},
      {"buffer7_prepared_palette300", {6, 3, 5, 0}},
      {"buffer64_alloc_fault3", {63, 0x10, 0, 2}},
      {"buffer32_short_read", {31, 0x40 | 0x04, 0, 0x45}},
      {"buffer16_refuse_row1", {15, 0x80 | 0x0C, 1, 0}},
      {"buffer40_call_back_on_row0", {39, 0x80, 0, 0x80}},
  };
  for (const NamedFile& file : eps) {
    writeSeed("probe", file.name, file.bytes);
    writeSeed("statements", "alias_none_" + file.name, std::string(1, '\0') + file.bytes);
  }
  for (size_t index = 0; index < eps.size(); index++) {
    const auto& control = loadControls[index % (sizeof loadControls / sizeof loadControls[0])];
    writeSeed("raster_load", std::string(control.prefix) + "_" + eps[index].name,
              std::string(reinterpret_cast<const char*>(control.control), 4) + eps[index].bytes);
  }
  writeSeed("raster_load", "buffer255_writer_60x2.eps", std::string("\xFE\0\0\0", 4) + eps[2].bytes);

  std::string postScript = std::string(HEADER_LINE) + "%%BoundingBox: 0 0 10 10\r\nshowpage\r\n";
  writeSeed("probe", "dos_eps_tiff.eps", dosEpsWithTiffPreview(postScript, tiffs[3].bytes));
  writeSeed("probe", "dos_eps_wmf.eps", buildDosEps(postScript, wmfs[0].bytes, ""));
  writeSeed("probe", "dos_eps_no_preview.eps", buildDosEps(postScript, "", ""));
  writeSeed("probe", "dos_eps_both_previews.eps", buildDosEps(postScript, wmfs[1].bytes, tiffs[6].bytes));
  writeSeed("probe", "dos_eps_tiff_rejected_wmf_present.eps", buildDosEps(postScript, wmfs[1].bytes, wmfs[2].bytes));
  // Header fields that point where no section is: into the header, far
  // past the end, and a length that reads as negative.
  std::string oddFields = dosEpsWithTiffPreview(postScript, tiffs[2].bytes);
  writeSeed("probe", "dos_eps_tiff_offset_in_header.eps", withField(oddFields, 20, 4));
  writeSeed("probe", "dos_eps_tiff_offset_past_end.eps", withField(oddFields, 20, 100000));
  writeSeed("probe", "dos_eps_tiff_length_negative.eps", withField(oddFields, 24, 0xFFFFFFF0u));
  writeSeed("raster_load", "buffer255_dos_eps_wmf_offset_negative.eps",
            std::string("\xFE\0\0\0", 4) + withField(buildDosEps(postScript, wmfs[0].bytes, ""), 12, 0x80000000u));
  writeSeed("raster_load", "buffer40_call_back_on_row1_dos_eps_tiff.eps",
            std::string("\x27\x80\x01\x80", 4) + dosEpsWithTiffPreview(postScript, tiffs[3].bytes));
  writeSeed("raster_load", "buffer40_call_back_on_row0_dos_eps_wmf.eps",
            std::string("\x27\x80\x00\x80", 4) + buildDosEps(postScript, wmfs[2].bytes, ""));
  writeSeed("raster_load", "buffer255_dos_eps_wmf.eps",
            std::string("\xFE\0\0\0", 4) + buildDosEps(postScript, wmfs[5].bytes, ""));
  writeSeed("raster_load", "buffer255_dos_eps_tiff.eps",
            std::string("\xFE\0\0\0", 4) + dosEpsWithTiffPreview(postScript, tiffs[0].bytes));

  for (const NamedFile& tiff : tiffs) writeSeed("preview_tiff", "exact_" + tiff.name, previewSeed(0, tiff.bytes));
  writeSeed("preview_tiff", "with_postscript_" + tiffs[3].name, previewSeed(4, tiffs[3].bytes));
  writeSeed("preview_tiff", "half_length_" + tiffs[6].name, previewSeed(2, tiffs[6].bytes));
  writeSeed("preview_tiff", "length_past_end_" + tiffs[4].name, previewSeed(3, tiffs[4].bytes));
  writeSeed("preview_tiff", "both_previews_" + tiffs[1].name, previewSeed(8 | 4, tiffs[1].bytes));
  writeSeed("preview_tiff", "rows_not_stored_" + tiffs[5].name, previewSeed(16, tiffs[5].bytes));

  for (const NamedFile& wmf : wmfs) writeSeed("preview_wmf", "exact_" + wmf.name, previewSeed(0, wmf.bytes));
  writeSeed("preview_wmf", "with_postscript_" + wmfs[0].name, previewSeed(4, wmfs[0].bytes));
  writeSeed("preview_wmf", "half_length_" + wmfs[2].name, previewSeed(2, wmfs[2].bytes));
  writeSeed("preview_wmf", "length_past_end_" + wmfs[3].name, previewSeed(3, wmfs[3].bytes));
  writeSeed("preview_wmf", "rows_not_stored_" + wmfs[4].name, previewSeed(16, wmfs[4].bytes));
}

// Statement texts straight from the reader's rules: line ends, joins,
// definitions closing mid-line, tabs after def, comments with slashes.
void writeStatementSeeds() {
  const struct {
    const char* name;
    char alias;  // index into the target's alias table
    const char* text;
  } texts[] = {
      {"definition_crlf", 0, "/width 100 def\r\n"},
      {"procedure_over_lines", 0,
       "/dopic {\r\ngsave\r\nwidth height 8\r\n[width 0 0 height neg 0 height]\r\n"
       "{currentfile picstr readhexstring pop}\r\nimage\r\ngrestore\r\n} def\r\n"},
      {"operands_joined", 0, "256 256 8\r\n[256 0 0 -256 0 256]\r\n{currentfile picstr readhexstring pop}\r\nimage\r\n"},
      {"two_definitions_one_line", 0, "/a 1 def /b 2 def\r\n"},
      {"leading_blanks", 0, "  width height 8\r\n"},
      {"tab_after_def", 0, "/a 1 def\t/b 2 def\r\n"},
      {"lf_only", 0, "abc\nxyz\n"},
      {"unterminated_definition", 0, "/a 1 def"},
      {"double_slash", 0, "//a 1 def\r\n"},
      {"cr_without_lf", 0, "abc\rxyz\r\n"},
      {"bind_def_alias_bd", 1, "/bd {bind def} bind def\r\n/x 5 bd\r\n/y { 1 2 } bd rest\r\n"},
      {"alias_in_braces", 1, "/p { /q 1 bd } bd\r\n"},
      {"digit_after_slash", 0, "/5 def /a 5 def\r\n"},
      {"high_bytes", 0, "/a 1 def\x80\xFF tail\r\n"},
      {"undef_closes", 0, "/x y undef more\r\n"},
  };
  for (const auto& text : texts) writeSeed("statements", text.name, std::string(1, text.alias) + text.text);
  std::string longLine(4998, 'a');
  writeSeed("statements", "line_of_4998", std::string(1, '\0') + longLine + "\r\n");
  writeSeed("statements", "definition_of_4998", std::string(1, '\0') + "/" + std::string(4993, 'b') + " def x\r\n");
}

// Control vectors of the save target (see save_case.cpp), with a few pixel
// bytes after them.
void writeSaveSeeds() {
  const struct {
    const char* name;
    uint8_t control[10];
  } saves[] = {
      {"8bit_100x50", {100, 0, 50, 0, 2, 0, 0, 0, 0, 0}},
      {"8bit_60x3_full_lines", {60, 0, 3, 0, 2, 0, 0, 0, 0, 0}},
      {"1bit_17x4_palette", {17, 0, 4, 0, 0 | 16, 0, 0, 0, 0, 0}},
      {"4bit_9x5_bottom_up", {9, 0, 5, 0, 1 | 8, 0, 0, 0, 0, 0}},
      {"24bit_7x3", {7, 0, 3, 0, 3, 0, 0, 0, 0, 0}},
      {"32bit_5x2_bottom_up", {5, 0, 2, 0, 4 | 8, 0, 0, 0, 0, 0}},
      {"height_0", {5, 0, 0, 0, 2, 0, 0, 0, 0, 0}},
      {"width_0", {0, 0, 4, 0, 2, 0, 0, 0, 0, 0}},
      {"request_24_bits", {4, 0, 4, 0, 2 | 32, 0, 0, 0, 0, 0}},
      {"start_other_success", {4, 0, 2, 0, 2 | 0x40, 5, 0, 0, 0, 0}},
      {"start_fails_alone", {4, 0, 2, 0, 2 | 0x80, 3, 0, 0, 0, 0}},
      {"start_fails_after_host", {4, 0, 2, 0, 2 | 0xC0, 0, 0, 0, 0, 0}},
      {"row_2_fails", {8, 0, 4, 0, 2, 0, 1, 2, 0xF6, 0}},
      {"row_1_answers_2", {8, 0, 4, 0, 2, 0, 2, 1, 0, 0}},
      {"write_3_fails", {70, 0, 3, 0, 2, 0, 1 << 2, 0, 0, 2}},
      {"write_20_short", {70, 0, 3, 0, 2, 0, (2 << 2) | (3 << 5), 0, 0, 19}},
      {"allocation_fails", {10, 0, 2, 0, 2, 0, 3 << 2, 0, 0, 0}},
      {"open_fails", {10, 0, 2, 0, 2, 0, 4 << 2, 0, 0, 0}},
      {"writes_fail_from_5", {30, 0, 6, 0, 2, 0, 5 << 2, 0, 0, 4}},
      {"8bit_300x300", {0x2C, 1, 0x2C, 1, 2, 0, 0, 0, 0, 0}},
      {"negative_height", {4, 0, 3, 0x80, 2, 0, 0, 0, 0, 0}},
  };
  const char pixelBytes[] = "\x00\x9A\xA0\xFF\x12\x34\x56\x78\x9A\xBC\xDE\xF0\x0F\x1E\x2D";
  const std::string pixels(pixelBytes, sizeof pixelBytes - 1);
  for (const auto& save : saves)
    writeSeed("save", save.name, std::string(reinterpret_cast<const char*>(save.control), 10) + pixels);
}

}  // namespace

int main(int argumentCount, char** arguments) {
  if (argumentCount != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", arguments[0]);
    return 2;
  }
  seedRoot = arguments[1];
  writeProbeAndLoadSeeds();
  writeStatementSeeds();
  writeSaveSeeds();
  std::printf("%d seed files written under %s\n", seedsWritten, seedRoot.c_str());
  return KernelTestLiveAllocations() == 0 && KernelTestOpenHandles() == 0 ? 0 : 1;
}
