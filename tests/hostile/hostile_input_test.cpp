// Hostile inputs through the loaded module, as a host meets them: one table
// of small files built to push the probe, the loader and the preview
// delegation to their limits. Each row gives what fltInfo answers and what
// fltLoad returns through the host; for DOS EPS rows also what the preview
// load returns when the host claims the preview format without asking the
// probe (so the lying header reaches the load itself). Every call must end
// with that result, and the kernel must hold nothing afterwards. A watchdog
// turns a call that never ends into a named failure instead of a stuck run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "tests/support/fixtures/eps_fixtures.h"
#include "tests/support/fixtures/tiff_fixtures.h"
#include "tests/support/fixtures/wmf_fixtures.h"
#include "tests/support/test_files.h"
#include "tests/sweeps/call_outcomes.h"
#include "tests/sweeps/sample_files.h"

namespace {

// ---- Building the files ----------------------------------------------------

const std::string HEADER_LINE = "%!PS-Adobe-3.0 EPSF-3.0\r\n";
const std::string PROCEDURE = "{currentfile picstr readhexstring pop}";

std::string ps(const std::string& body) { return HEADER_LINE + body; }

// "w h bits [w 0 0 -h 0 h] {...} image" and its line end.
std::string rasterLine(const std::string& width, const std::string& height, const std::string& bits,
                       const std::string& operatorText = "image") {
  return width + " " + height + " " + bits + " [" + width + " 0 0 -" + height + " 0 " + height + "] " + PROCEDURE +
         " " + operatorText + "\r\n";
}

// A small valid raster after `before`: 2 x 2 at 8 bits and its data.
std::string rasterAfter(const std::string& before) { return ps(before + rasterLine("2", "2", "8") + "00112233\r\n"); }

// An 8-bit grey image in the dictionary form, which only the PostScript
// evaluator reads.
std::string dictionaryImage(const std::string& width, const std::string& height, const std::string& source) {
  return "<< /ImageType 1 /Width " + width + " /Height " + height + " /BitsPerComponent 8 /Decode [0 1]\r\n/ImageMatrix [" +
         width + " 0 0 -" + height + " 0 " + height + "] /DataSource " + source + " >> image\r\n";
}

// `size` bytes of `value`, compressed by zlib: the data of a FlateDecode
// image.
std::string deflated(size_t size, char value) {
  std::string plain(size, value);
  uLongf length = compressBound(uLong(plain.size()));
  std::string packed(length, '\0');
  compress2(reinterpret_cast<Bytef*>(&packed[0]), &length, reinterpret_cast<const Bytef*>(plain.data()),
            uLong(plain.size()), 9);
  packed.resize(length);
  return packed;
}

std::string fillerDefinitions(int count) {
  std::string text;
  for (int index = 0; index < count; index++) text += "/f" + std::to_string(index) + " 1 def\r\n";
  return text;
}

void putLittle32(std::string& bytes, size_t offset, uint32_t value) {
  for (int index = 0; index < 4; index++) bytes[offset + size_t(index)] = char((value >> (8 * index)) & 0xFF);
}

// A DOS EPS header with the given section fields, then `body`.
std::string dosEps(uint32_t wmfOffset, uint32_t wmfLength, uint32_t tiffOffset, uint32_t tiffLength,
                   const std::string& body) {
  std::string header(30, '\0');
  putLittle32(header, 0, 0xC6D3D0C5u);
  putLittle32(header, 4, 30);
  putLittle32(header, 8, 24);
  putLittle32(header, 12, wmfOffset);
  putLittle32(header, 16, wmfLength);
  putLittle32(header, 20, tiffOffset);
  putLittle32(header, 24, tiffLength);
  header[28] = char(0xFF);
  header[29] = char(0xFF);
  return header + body;
}

// The PostScript section every DOS EPS row carries: 24 bytes, so a
// preview section that follows it starts at byte 54.
const std::string DOS_POSTSCRIPT = "%!PS-Adobe-3.0 EPSF-3.0\n";
constexpr uint32_t SECTION_START = 54;

// A plain EPS file whose PostScript draws no raster, with an EPSI section
// of that header line and those data lines after its header comments.
std::string epsi(const std::string& header, const std::string& lines) {
  return ps("%%BoundingBox: 0 0 4 2\r\n%%BeginPreview: " + header + "\r\n" + lines + "%%EndPreview\r\n" +
            "newpath 0 0 moveto 4 2 lineto stroke\r\nshowpage\r\n");
}

std::string tiffSection() { return handMadeGrey8Tiff(4, 3); }
std::string wmfSection() {
  return wmf_fixture::buildWmf(wmf_fixture::bandedPicture(wmf_fixture::patternImage(4, 3, 8), 1, false));
}

// A DOS EPS file whose TIFF (or WMF) preview follows the PostScript
// section, with the offset and length fields as given.
std::string tiffPreview(uint32_t offset, uint32_t length) {
  return dosEps(0, 0, offset, length, DOS_POSTSCRIPT + tiffSection());
}
std::string wmfPreview(uint32_t offset, uint32_t length) {
  return dosEps(offset, length, 0, 0, DOS_POSTSCRIPT + wmfSection());
}
std::string wmfPreviewOf(const std::string& wmf) {
  return dosEps(SECTION_START, uint32_t(wmf.size()), 0, 0, DOS_POSTSCRIPT + wmf);
}

// Names whose FNV-1a hashes agree in their low 10 bits: the probe's
// definition index puts them in one long run of slots, and every look-up
// of such a name walks it. The walk is charged, so the search runs out of
// steps and the file is not recognised, in time bounded by its size.
std::vector<std::string> collidingNames(size_t count) {
  std::vector<std::string> names;
  for (uint32_t candidate = 0; names.size() < count; candidate++) {
    std::string name = "n" + std::to_string(candidate);
    uint32_t hash = 2166136261u;
    for (char c : name) hash = (hash ^ (unsigned char)c) * 16777619u;
    if ((hash & 1023u) == 0) names.push_back(name);
  }
  return names;
}

// 499 definitions of colliding names, a procedure whose body is 400
// further colliding names that are not defined, and 1500 statements that
// call it: each is replaced by the body, whose words are then looked up,
// found missing and cut one by one.
std::string collidingDefinitions() {
  std::vector<std::string> names = collidingNames(900);
  std::string text;
  for (size_t k = 0; k < 499; k++) text += "/" + names[k] + " 1 def\r\n";
  text += "/p {";
  for (size_t k = 500; k < 900; k++) text += " " + names[k];
  text += "} def\r\n";
  for (int line = 0; line < 1500; line++) text += "p\r\n";
  return rasterAfter(text);
}

// A file written by netpbm: `printf 'P5\n4 3\n255\n' > d.pgm`, then the
// twelve bytes 00 11 22 33 44 DE F0 55 66 77 88 99 appended, then
// `pnmtops -psfilter d.pgm`. Its hexadecimal data holds "def".
std::string pnmtopsFile() { return readBytes(std::string(EPS_HOSTILE_DIR) + "/producers/pnmtops_psfilter.eps"); }

// A metafile of `count` STRETCHDIB records, each a 4096 x 4096 RLE8
// bitmap (16 MiB expanded) whose stream ends at once, drawn into one
// pixel of a 64 x 64 window.
std::string onePixelRunLengthRecords(int count) {
  using namespace wmf_fixture;
  Picture picture;
  picture.setWindowExt = true;
  picture.extX = 64;
  picture.extY = 64;
  for (int k = 0; k < count; k++) {
    std::string p;
    put32(p, 0x00CC0020u);  // copy the source
    put16(p, 0);            // explicit colours
    put16(p, 4096);         // source height, width, y, x
    put16(p, 4096);
    put16(p, 0);
    put16(p, 0);
    put16(p, 1);            // destination height, width, y, x
    put16(p, 1);
    put16(p, uint32_t(k % 64));
    put16(p, uint32_t(k / 64 % 64));
    put32(p, 40);           // BITMAPINFOHEADER
    put32(p, 4096);
    put32(p, 4096);
    put16(p, 1);
    put16(p, 8);
    put32(p, 1);            // RLE8
    put32(p, 2);
    put32(p, 2835);
    put32(p, 2835);
    put32(p, 2);            // two colours: black, white
    put32(p, 0);
    put32(p, 0x000000);
    put32(p, 0xFFFFFF);
    p += std::string("\x00\x01", 2);  // end of bitmap
    picture.recordsBefore.push_back(record(FUNCTION_STRETCHDIB, p));
  }
  return buildWmf(picture);
}

// ---- One account for an evaluation (filters' data and memory) ----------------

// `count` FlateDecode filters, one after another, over one string of
// `zeros` zero bytes compressed, each drained with readstring, then a small
// image: every filter alone fits the data budget, all together do not.
std::string flateFilterAfterFilter(size_t zeros, const std::string& count) {
  std::string packed = deflated(zeros, '\0');
  std::string hex;
  static const char DIGITS[] = "0123456789abcdef";
  for (unsigned char byte : packed) {
    hex += DIGITS[byte >> 4];
    hex += DIGITS[byte & 15];
  }
  return ps("/z <" + hex + "> def /s 65535 string def\r\n" + count +
            " { z /FlateDecode filter { dup s readstring exch pop not { exit } if } loop pop } " +
            (count.empty() ? "loop" : "repeat") + "\r\n" + dictionaryImage("2", "2", "{<00112233>}"));
}

// The first 188 bytes of a progressive 4096 x 4096 grey JPEG (libjpeg,
// quality 50, jpeg_simple_progression): its header and the start of the
// first scan. Decoding it needs coefficient buffers of 32 MiB.
const char CUT_PROGRESSIVE_JPEG[] =
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a333d"
    "3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffc2000b081000100001011100ffc400150001"
    "0100000000000000000000000000000006ffda00080101000000019f0000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000";

// `count` DCTDecode filters over that JPEG, each read once, then a small image.
std::string dctFilterAfterFilter(int count) {
  return ps("/j <" + std::string(CUT_PROGRESSIVE_JPEG) + "> def /s 4096 string def\r\n" + std::to_string(count) +
            " { j /DCTDecode filter s readstring pop pop } repeat\r\n" + dictionaryImage("2", "2", "{<00112233>}"));
}

// ---- The table ---------------------------------------------------------------

constexpr int32_t ANY = 0x7FFF0000;  // a field the row does not check
constexpr int32_t NO_FORCED_LOAD = 0x7FFF0001;

struct HostileCase {
  const char* name;
  std::string bytes;
  int32_t infoResult;
  int32_t width;   // ImageInfo after fltInfo, whatever its result (ANY: not checked)
  int32_t height;
  int32_t bitsPerPixel;
  uint32_t imageSize;  // checked on success
  int32_t loadResult;
  int32_t rowsDelivered;  // ANY: not checked
  int32_t forcedLoadResult = NO_FORCED_LOAD;  // preview load with the format claimed by the host
  const char* compression = "None";           // checked on success
};

std::vector<HostileCase> hostileCases(const std::string& writerHeightZero, const std::string& writerWidthZero) {
  const std::string name99(99, 'n');
  const std::string name100(100, 'n');
  const std::string tiff = tiffSection();
  const std::string wmf = wmfSection();
  const uint32_t tiffLength = uint32_t(tiff.size());
  const uint32_t wmfLength = uint32_t(wmf.size());
  const uint32_t tiffFileEnd = SECTION_START + tiffLength;
  // clang-format off
  return {
    // Definitions that lead back to themselves end the probe.
    {"width naming itself", ps("/a a def\r\n" + rasterLine("a", "2", "8") + "0011\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"statement naming itself", ps("/a a def\r\na\r\n" + rasterLine("2", "2", "8") + "00112233\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"two names naming each other", ps("/a b def\r\n/b a def\r\n" + rasterLine("a", "2", "8")),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"operator chain naming itself", ps("/p q def\r\n/q p image def\r\np\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // A 0 is replaced by a matrix word; when that is 0 again nothing ends it but the bound.
    {"height 0 replaced by 0", ps("2 0 8 [2 0 0 -0 0 0] " + PROCEDURE + " image\r\n0011\r\n"),
     RES_NOT_RECOGNIZED, 2, ANY, ANY, 0, ERR_FORMAT, 0},
    {"width 0 replaced by 0", ps("0 2 8 [0 0 0 -2 0 2] " + PROCEDURE + " image\r\n0011\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"writer's output for height 0", writerHeightZero, RES_NOT_RECOGNIZED, 5, ANY, ANY, 0, ERR_FORMAT, 0},
    {"writer-shaped file for width 0", writerWidthZero, RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // Word buffers hold 99 characters and a terminator.
    {"defined name of 99 characters as width", ps("/" + name99 + " 2 def\r\n" + rasterLine(name99, "2", "8") + "00112233\r\n"),
     RES_SUCCESS, 2, 2, 8, 8, RES_SUCCESS, 2},
    {"defined name of 100 characters as width", ps("/" + name100 + " 2 def\r\n" + rasterLine(name100, "2", "8") + "00112233\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"width of 150 digits", ps(rasterLine(std::string(150, '7'), "2", "8")),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"raster operator behind a name of 120 characters",
     ps("/" + std::string(120, 'p') + " {" + rasterLine("2", "2", "8") + "} def\r\n" + std::string(120, 'p') + "\r\n00112233\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // defAlias holds 11 characters and a terminator.
    {"alias of 11 characters", rasterAfter("/aliasnamexy {bind def} bind def\r\n/p {1 2 3} aliasnamexy\r\n"),
     RES_SUCCESS, 2, 2, 8, 8, RES_SUCCESS, 2},
    {"alias of 12 characters", rasterAfter("/aliasnamexyz {bind def} bind def\r\n/p {1 2 3} aliasnamexyz\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"alias of 40 characters", rasterAfter("/" + std::string(40, 'b') + " {bind def} bind def\r\n/p {1 2 3} " + std::string(40, 'b') + "\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // The table holds 500 definitions.
    {"width defined as the 500th definition", ps(fillerDefinitions(499) + "/w 2 def\r\n" + rasterLine("w", "2", "8") + "00112233\r\n"),
     RES_SUCCESS, 2, 2, 8, 8, RES_SUCCESS, 2},
    // The definition table grows with the file.
    {"width defined as the 501st definition", ps(fillerDefinitions(500) + "/w 2 def\r\n" + rasterLine("w", "2", "8") + "00112233\r\n"),
     RES_SUCCESS, 2, 2, 8, 8, RES_SUCCESS, 2},
    {"literal raster after 2000 definitions", rasterAfter(fillerDefinitions(2000)),
     RES_SUCCESS, 2, 2, 8, 8, RES_SUCCESS, 2},
    // Statements hold 4997 characters when a line end closes them.
    {"comment of 4997 characters", rasterAfter("%" + std::string(4996, 'c') + "\r\n"),
     RES_SUCCESS, 2, 2, 8, 8, RES_SUCCESS, 2},
    {"comment of 4998 characters", rasterAfter("%" + std::string(4997, 'c') + "\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"raster statement of 5000 characters", ps("2 2 8 [2 0 0 -2 0 2] {" + std::string(4978, 'x') + "} image\r\n00112233\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"open definition running over 8000 characters", rasterAfter("/x {\r\n" + std::string(8000, 'x') + "\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"4000 slashes", rasterAfter(std::string(4000, '/') + "\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"3000 open braces", rasterAfter(std::string(3000, '{') + "\r\n"),
     RES_SUCCESS, 2, 2, 8, 8, RES_SUCCESS, 2},
    {"3000 closing braces", rasterAfter(std::string(3000, '}') + "\r\n"),
     RES_SUCCESS, 2, 2, 8, 8, RES_SUCCESS, 2},
    // Line ends: the text scan takes CR LF or LF only; the PostScript
    // evaluator, which reads what the text scan does not, takes CR too.
    {"CR-only line ends", "%!PS-Adobe-3.0 EPSF-3.0\r/picstr 2 string def\r2 2 8 [2 0 0 -2 0 2] " + PROCEDURE + " image\r00112233\r",
     RES_SUCCESS, 2, 2, 8, 8, RES_SUCCESS, 2, NO_FORCED_LOAD, "PostScript program, hexadecimal"},
    // A NUL byte is stored like any other and ends the statement's text
    // there, so the operator behind it is never seen.
    {"NUL bytes inside the raster statement", ps(std::string("2 2 8 [2 0 0 -2 0 2]\0\0 ", 23) + PROCEDURE + " image\r\n00112233\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // Sizes near and beyond 32 bits.
    {"width 2147483647", ps(rasterLine("2147483647", "1", "8") + "0011\r\n"),
     RES_SUCCESS, 2147483647, 1, 8, 0, ERR_NO_MEMORY, 0},
    {"width 2147483648 (negative at 32 bits)", ps(rasterLine("2147483648", "1", "8")),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"width 4294967296 (0 at 32 bits)", ps(rasterLine("4294967296", "1", "8")),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"width 4294967298 (2 at 32 bits)", ps(rasterLine("4294967298", "1", "8") + "0011\r\n"),
     RES_SUCCESS, 2, 1, 8, 4, RES_SUCCESS, 1},
    {"height 2147483647 with three bytes of data", ps(rasterLine("1", "2147483647", "8") + "414243\r\n"),
     RES_SUCCESS, 1, 2147483647, 8, 0xFFFFFFFCu, ERR_FILE_READ, 3},
    {"width 1073741825 at 32 bits", ps(rasterLine("1073741825", "1", "8", "false 4 colorimage") + "00112233\r\n"),
     RES_SUCCESS, 1073741825, 1, 32, 4, ERR_NO_MEMORY, 0},
    {"width 1073741825 at 24 bits", ps(rasterLine("1073741825", "1", "8", "false 3 colorimage") + "001122\r\n"),
     RES_SUCCESS, 1073741825, 1, 24, 4, ERR_NO_MEMORY, 0},
    {"width 536870912 at 8 bits", ps(rasterLine("536870912", "1", "8") + "00\r\n"),
     RES_SUCCESS, 536870912, 1, 8, 0, ERR_NO_MEMORY, 0},
    {"colorimage with 9 components at 8 bits", ps(rasterLine("2", "1", "8", "false 9 colorimage") + "00\r\n"),
     RES_SUCCESS, 2, 1, 72, 20, ERR_FORMAT, 0},
    {"colorimage shorter than its component count", ps("/colorimage 5 def\r\ncolorimage\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"2 bits per sample", ps(rasterLine("2", "2", "2") + "00112233\r\n"),
     RES_SUCCESS, 2, 2, 2, 8, ERR_FORMAT, 0},
    {"data ends in the middle of a row", ps(rasterLine("4", "2", "8") + "001122334455\r\n"),
     RES_SUCCESS, 4, 2, 8, 8, ERR_FILE_READ, 1},
    // A width the file cannot hold one row of: no row buffer of 16 MB.
    {"raster of 108 bytes claiming rows of 4 million pixels", ps(rasterLine("4000000", "1", "8") + "00\r\n"),
     RES_SUCCESS, 4000000, 1, 8, 4000000, ERR_FILE_READ, 0},
    // Names that collide in the definition index.
    {"499 definitions and 600000 look-ups of colliding names", collidingDefinitions(),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // A real producer: "def" inside the data after an unclosed name. The
    // text scan no longer claims it; the PostScript evaluator reads it,
    // turned as the page shows it.
    {"pnmtops -psfilter file with def in its data", pnmtopsFile(),
     RES_SUCCESS, 3, 4, 8, 16, RES_SUCCESS, 4, NO_FORCED_LOAD, "PostScript program, ASCIIHexDecode"},
    // EPSI previews whose numbers lie: a claim the file cannot hold is not
    // recognised; data that ends or breaks early ends the load after the
    // rows before it. The line count is not relied on.
    {"EPSI preview as it should be", epsi("4 2 8 2", "%00112233\r\n%44556677\r\n"),
     RES_SUCCESS, 4, 2, 8, 8, RES_SUCCESS, 2, NO_FORCED_LOAD, "EPSI preview"},
    {"EPSI line count of 999 for 2 lines", epsi("4 2 8 999", "%00112233\r\n%44556677\r\n"),
     RES_SUCCESS, 4, 2, 8, 8, RES_SUCCESS, 2, NO_FORCED_LOAD, "EPSI preview"},
    {"EPSI line count of 0", epsi("4 2 8 0", "%00112233\r\n%44556677\r\n"),
     RES_SUCCESS, 4, 2, 8, 8, RES_SUCCESS, 2, NO_FORCED_LOAD, "EPSI preview"},
    {"EPSI 100 rows claimed, 1 held", epsi("4 100 8 100", "%00112233\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI bomb 16777212 x 1000000 at 8 bits", epsi("16777212 1000000 8 1", "%00\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI 999999999 x 999999999 at 8 bits", epsi("999999999 999999999 8 1", "%00\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI width of 10 digits", epsi("1000000000 1 1 1", "%00\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI width of 40 digits", epsi(std::string(40, '6') + " 1 1 1", "%00\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI width 16777213 at 1 bit", epsi("16777213 1 1 1", "%" + std::string(4194304, '0') + "\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI width 0", epsi("0 2 8 2", "%00\r\n%00\r\n"), RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI depth 3", epsi("4 2 3 2", "%00112233\r\n%44556677\r\n"), RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI header without the line count", epsi("4 2 8", "%00112233\r\n%44556677\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI header with a word after the numbers", epsi("4 2 8 2 x", "%00112233\r\n%44556677\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI header line of 300 characters", epsi("4 2 8 2" + std::string(277, ' '), "%00112233\r\n%44556677\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI header after 64 KiB of comments", ps(std::string(70000, '%') + "\r\n%%BeginPreview: 1 1 8 1\r\n%00\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"EPSI preview ending after one of two rows", epsi("4 2 8 2", "%00112233\r\n") + std::string(20, '%'),
     RES_SUCCESS, 4, 2, 8, 8, ERR_FILE_READ, 1, NO_FORCED_LOAD, "EPSI preview"},
    {"EPSI file ending in the middle of a row", ps("%%BeginPreview: 4 2 8 2\r\n%00112233\r\n%445566"),
     RES_SUCCESS, 4, 2, 8, 8, ERR_FILE_READ, 1, NO_FORCED_LOAD, "EPSI preview"},
    {"EPSI non-hexadecimal byte in the second row", epsi("4 2 8 2", "%00112233\r\n%4455zz77\r\n"),
     RES_SUCCESS, 4, 2, 8, 8, ERR_FORMAT, 1, NO_FORCED_LOAD, "EPSI preview"},
    {"EPSI NUL byte in the first row", epsi("4 2 8 2", std::string("%0011\0" "2233\r\n%44556677\r\n", 21)),
     RES_SUCCESS, 4, 2, 8, 8, ERR_FORMAT, 0, NO_FORCED_LOAD, "EPSI preview"},
    {"EPSI data line without its %", epsi("4 2 8 2", "%00112233\r\n44556677\r\n"),
     RES_SUCCESS, 4, 2, 8, 8, ERR_FORMAT, 1, NO_FORCED_LOAD, "EPSI preview"},
    {"EPSI 50000 data lines without digits", epsi("1 1 8 1", [] { std::string t; for (int i = 0; i < 50000; i++) t += "% \r\n"; return t; }()),
     RES_SUCCESS, 1, 1, 8, 4, ERR_FILE_READ, 0, NO_FORCED_LOAD, "EPSI preview"},
    // Programs for the PostScript evaluator (the text scan cannot read
    // them): each ends within its budgets with a defined answer.
    {"evaluator: a loop without end", ps("{ } loop\r\n" + dictionaryImage("2", "2", "{<00112233>}")),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"evaluator: a procedure calling itself", ps("/f { f } def f\r\n"), RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"evaluator: allocations without end", ps("{ 65535 string pop } loop\r\n"), RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"evaluator: the file operator", ps("(/etc/passwd) (r) file pop\r\n" + dictionaryImage("2", "2", "{<00112233>}")),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"evaluator: one string repeated for 2147483647 rows", ps(dictionaryImage("1", "2147483647", "<00>")),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // The probe refuses what no load can deliver.
    {"evaluator: turned image larger than may be held", ps("90 rotate " + dictionaryImage("20000", "20000", "currentfile") + "0011\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // Compressed data that holds far more, or less, than the image takes.
    {"evaluator: 16 MiB of Flate data behind a 16 x 16 image",
     ps(dictionaryImage("16", "16", "currentfile /FlateDecode filter") + deflated(16 << 20, '\x7f') + "\r\nshowpage\r\n"),
     RES_SUCCESS, 16, 16, 8, 256, RES_SUCCESS, 16, NO_FORCED_LOAD, "PostScript program, FlateDecode"},
    {"evaluator: Flate data of 10 rows for a 16 x 16 image",
     ps(dictionaryImage("16", "16", "currentfile /FlateDecode filter") + deflated(160, '\x7f') + "\r\nshowpage\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"evaluator: image as it should be", ps(dictionaryImage("2", "2", "{<00112233>}")),
     RES_SUCCESS, 2, 2, 8, 8, RES_SUCCESS, 2, NO_FORCED_LOAD, "PostScript program, procedure"},
    // Files too short or not EPS at all.
    {"empty file", "", RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"29 bytes of PostScript", std::string("%!PS-Adobe-3.0 EPSF-3.0\r\n%%%").substr(0, 29),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"PostScript without a raster", ps("%%BoundingBox: 0 0 1 1\r\nnewpath 0 0 moveto 1 1 lineto stroke\r\nshowpage\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"binary bytes after the signature", ps(std::string(3000, char(0xFF)) + "\r\n" + std::string(200, char(0x80))),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // DOS EPS headers whose sections lie.
    {"DOS EPS of 29 bytes", dosEps(0, 0, SECTION_START, 10, "").substr(0, 29),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FILE_READ},
    {"DOS EPS without previews", dosEps(0, 0, 0, 0, DOS_POSTSCRIPT),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FORMAT},
    {"TIFF preview as it should be", tiffPreview(SECTION_START, tiffLength),
     RES_SUCCESS, 4, 3, 8, 12, RES_SUCCESS, 3, RES_SUCCESS},
    {"TIFF section past the end of the file", tiffPreview(tiffFileEnd + 1000, tiffLength),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FORMAT},
    {"TIFF section starting at the last byte", tiffPreview(tiffFileEnd - 1, tiffLength),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FORMAT},
    {"TIFF section overlapping the header", tiffPreview(4, tiffLength),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FORMAT},
    {"TIFF section at offset 0x80000000", tiffPreview(0x80000000u, tiffLength),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FILE_READ},
    {"TIFF section at offset 0xFFFFFFFF", tiffPreview(0xFFFFFFFFu, tiffLength),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FILE_READ},
    {"TIFF length far past the end of the file", tiffPreview(SECTION_START, 0x7FFFFF00u),
     RES_SUCCESS, 4, 3, 8, 12, RES_SUCCESS, 3, RES_SUCCESS},
    // Reads are not confined to the section: the TIFF filter reads its
    // directory and strips wherever they are, so a length that lies does
    // not keep it from the whole image the file holds.
    {"TIFF length 0xFFFFFFFF", tiffPreview(SECTION_START, 0xFFFFFFFFu),
     RES_SUCCESS, 4, 3, 8, 12, RES_SUCCESS, 3, RES_SUCCESS},
    {"TIFF length 0", tiffPreview(SECTION_START, 0),
     RES_SUCCESS, 4, 3, 8, 12, RES_SUCCESS, 3, RES_SUCCESS},
    {"TIFF length cutting the pixels", tiffPreview(SECTION_START, tiffLength - 6),
     RES_SUCCESS, 4, 3, 8, 12, RES_SUCCESS, 3, RES_SUCCESS},
    {"TIFF preview rejected, WMF preview not tried",
     dosEps(SECTION_START, wmfLength, SECTION_START + wmfLength, 16, DOS_POSTSCRIPT + wmf + std::string(16, 'x')),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FORMAT},
    {"WMF preview as it should be", wmfPreview(SECTION_START, wmfLength),
     RES_SUCCESS, 4, 3, 8, 12, RES_SUCCESS, 3, RES_SUCCESS},
    // The WMF filter reads its section whole, within the length given.
    {"WMF section past the end of the file", wmfPreview(SECTION_START + wmfLength + 1000, wmfLength),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FILE_READ},
    {"WMF section overlapping the header", wmfPreview(8, wmfLength),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FORMAT},
    {"WMF length far past the end of the file", wmfPreview(SECTION_START, 0x7FFFFF00u),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FORMAT},
    {"WMF length 0xFFFFFFFF", wmfPreview(SECTION_START, 0xFFFFFFFFu),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FILE_READ},
    {"WMF length 0", wmfPreview(SECTION_START, 0),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FORMAT},
    {"WMF length cutting the records", wmfPreview(SECTION_START, wmfLength / 2),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FORMAT},
    // Claims a small file cannot back: a section of 60 MB, strips that
    // share their bytes, rows a million pixels wide, 1500 records that each
    // expand a 16 MiB bitmap for one pixel.
    {"WMF section of 7 bytes claiming 60 MB", dosEps(SECTION_START, 60000000, 0, 0, DOS_POSTSCRIPT + "\x01\x00\x09\x00\x00\x03\x00"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FILE_READ},
    {"TIFF preview whose strips share one strip's bytes", dosEps(0, 0, SECTION_START, 4096, DOS_POSTSCRIPT + fourStripGrey8Tiff(0, true)),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0, ERR_FORMAT},
    {"TIFF preview of 4 rows a million pixels wide in 16 bytes", dosEps(0, 0, SECTION_START, uint32_t(wideRowGrey8Tiff(1000000).size()), DOS_POSTSCRIPT + wideRowGrey8Tiff(1000000)),
     RES_SUCCESS, 1000000, 4, 8, 4000000, ERR_FILE_READ, 0, ERR_FILE_READ},
    {"WMF preview of 1500 one-pixel records of 4096 x 4096 RLE8", wmfPreviewOf(onePixelRunLengthRecords(1500)),
     RES_SUCCESS, 64, 64, 8, 4096, RES_SUCCESS, 64, RES_SUCCESS, "RLE8"},
    // ---- One account for an evaluation: filters' data and memory ----------------
    // Filter after filter over one small string: the data they deliver is
    // charged to one account, so the file's size bounds them all together.
    {"evaluator: 200 FlateDecode filters over one string of 6 MiB of zeros", flateFilterAfterFilter(6 << 20, "200"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"evaluator: FlateDecode filters without end over one string of 16 MiB of zeros", flateFilterAfterFilter(16 << 20, ""),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // A decoder's memory is charged to the account before it is taken.
    {"evaluator: 40 DCTDecode filters over a cut progressive 4096 x 4096 JPEG", dctFilterAfterFilter(40),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // ---- End of the block for one account ---------------------------------------

    // ---- The evaluator's image operators: probes that match the load, pixels bounded by the file ----
    {"evaluator: 32768 x 30000 1-bit image from a 4 KB string procedure",
     ps("32768 30000 1 [32768 0 0 -30000 0 30000] {<" + std::string(8192, 'F') + ">} image\r\n" +
        "% " + std::string(100000, 'x') + "\r\nshowpage\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"evaluator: 1 x 2147483647 turned, 4 data bytes",
     ps("90 rotate " + dictionaryImage("1", "2147483647", "currentfile /ASCIIHexDecode filter") + "00112233>\r\nshowpage\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"evaluator: 100 x 100 from 4 data bytes",
     ps(dictionaryImage("100", "100", "currentfile /ASCIIHexDecode filter") + "00112233>\r\nshowpage\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"evaluator: data procedure failing on its 11th call inside stopped",
     ps("/n 0 def /p { /n n 1 add def n 11 ge { 1 0 div } if <0011> } def\r\n{ " +
        dictionaryImage("2", "20", "{p}") + "} stopped pop showpage\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    // Reals past the range (1e400 is infinite) and NaN made from them.
    {"evaluator: infinite Decode in DeviceGray",
     ps("<< /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 /Decode [1e400 -1e400] /ImageMatrix [2 0 0 -1 0 1] "
        "/DataSource <0080> >> image\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
    {"evaluator: NaN Decode in Indexed",
     ps("[/Indexed /DeviceGray 1 <00FF>] setcolorspace << /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 "
        "/Decode [1e400 dup neg add 1e400] /ImageMatrix [2 0 0 -1 0 1] /DataSource <0080> >> image\r\n"),
     RES_NOT_RECOGNIZED, ANY, ANY, ANY, 0, ERR_FORMAT, 0},
  };
  // clang-format on
}

// ---- Running a row -----------------------------------------------------------

// The format a forced preview load claims, set for the InfoCallback below.
thread_local int32_t claimedFormat = 0;

// An InfoCallback that claims the preview format without looking at the file.
int32_t FLT_CALL claimingInfoCallback(const char* fileName, void* imageInfo, int32_t reserved1, int32_t reserved2) {
  recordSet32(imageInfo, ImageInfoField::format, claimedFormat);
  return 1;
}

// fltLoad through the host's LoadRequest, with the InfoCallback replaced so
// that the preview branch runs whatever the probe would say: the TIFF
// preview when the header names one, else the WMF preview.
int32_t forcedPreviewLoad(const HostFilter* filter, const std::string& path, const std::string& bytes) {
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[LOAD_REQUEST_SIZE];
  HostLoadOptions options = {0, 0, nullptr, nullptr};
  HostLoadState state = {filter, &options, 0, 0};
  bool hasTiff = bytes.size() >= 24 && (bytes[20] | bytes[21] | bytes[22] | bytes[23]) != 0;
  claimedFormat = hasTiff ? FMT_EPS_TIFF_PREVIEW : FMT_EPS_WMF_PREVIEW;
  hostBitmapClear(bitmap);
  hostBuildLoadRequest(request, path.c_str(), bitmap, &state);
  recordSetPointer<InfoCallback>(request, LoadRequestField::infoCallback, claimingInfoCallback);
  int32_t result = filter->load(request);
  hostBitmapRelease(bitmap);
  return result;
}

// Aborts the run, naming the row, when one call takes absurdly long: a
// call that never ends must show up as a failure, not as a stuck test.
class Watchdog {
 public:
  explicit Watchdog(int seconds) : seconds_(seconds), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void arm(const std::string& label) {
    std::lock_guard<std::mutex> guard(lock_);
    label_ = label;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
    armed_ = true;
  }
  void disarm() {
    std::lock_guard<std::mutex> guard(lock_);
    armed_ = false;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!stopping_) {
      wake_.wait_for(guard, std::chrono::milliseconds(200));
      if (armed_ && std::chrono::steady_clock::now() > deadline_) {
        std::fprintf(stderr, "hostile input \"%s\" did not end within %d s\n", label_.c_str(), seconds_);
        std::abort();
      }
    }
  }
  int seconds_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool armed_ = false;
  std::string label_;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

constexpr int WATCHDOG_SECONDS = 60;

class HostileInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    ASSERT_EQ(hostOpenFilter(hostDefaultModulePath(), &filter_), 1);
    folder_ = testFolder();
  }
  void TearDown() override {
    hostCloseFilter(&filter_);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0);
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }
  // The writer's own file for a width x height bitmap.
  std::string writerFile(int32_t width, int32_t height) {
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    std::string path = folder_ + "/writer.eps";
    EXPECT_EQ(makeSampleBitmap(bitmap, width, height, 1), 1);
    EXPECT_EQ(hostSave(&filter_, path.c_str(), bitmap), RES_SUCCESS);
    hostBitmapRelease(bitmap);
    return readBytes(path);
  }
  HostFilter filter_ = {};
  std::string folder_;
};

TEST_F(HostileInputs, EveryFileEndsWithItsDefinedResult) {
  Watchdog watchdog(WATCHDOG_SECONDS);
  std::vector<HostileCase> cases = hostileCases(writerFile(5, 0), eps_fixtures::writerShapedFile(0, 3, {"", "", ""}));
  const int32_t baseBlocks = KernelTestLiveBlocks();
  int index = 0;
  for (const HostileCase& row : cases) {
    SCOPED_TRACE(row.name);
    std::string path = folder_ + "/hostile" + std::to_string(index++) + ".eps";
    writeBytes(path, row.bytes);

    watchdog.arm(std::string(row.name) + ", fltInfo");
    ProbeOutcome probe = probePath(&filter_, path);
    watchdog.arm(std::string(row.name) + ", fltLoad");
    LoadOutcome load = loadPath(&filter_, path);
    int32_t forced = NO_FORCED_LOAD;
    if (row.forcedLoadResult != NO_FORCED_LOAD) {
      watchdog.arm(std::string(row.name) + ", preview load");
      forced = forcedPreviewLoad(&filter_, path, row.bytes);
    }
    watchdog.disarm();

    EXPECT_EQ(resultName(probe.result), resultName(row.infoResult)) << describe(probe);
    if (row.width != ANY) {
      EXPECT_EQ(probe.width, row.width);
    }
    if (row.height != ANY) {
      EXPECT_EQ(probe.height, row.height);
    }
    if (row.bitsPerPixel != ANY) {
      EXPECT_EQ(probe.bitsPerPixel, row.bitsPerPixel);
    }
    if (probe.result == RES_SUCCESS && row.infoResult == RES_SUCCESS) {
      EXPECT_EQ(probe.imageSize, row.imageSize);
      EXPECT_EQ(probe.compression, row.compression);
    }
    EXPECT_EQ(resultName(load.result), resultName(row.loadResult)) << describe(load);
    if (row.rowsDelivered != ANY) {
      EXPECT_EQ(load.rowsDelivered, row.rowsDelivered);
    }
    if (row.forcedLoadResult != NO_FORCED_LOAD) {
      EXPECT_EQ(resultName(forced), resultName(row.forcedLoadResult));
    }
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), baseBlocks);
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }
}

// A host that prepared its bitmap with a palette count above the 256
// entries a palette holds, for an image that brings no palette (24 bits):
// every loader (the raster loader, the TIFF and the WMF filter) makes a
// palette of 256 entries and writes that count back into the record, so
// the record always matches the palette made.
TEST_F(HostileInputs, EveryLoaderLowersAHostPaletteCountAbove256) {
  struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"raster", ps(rasterLine("4", "3", "8", "false 3 colorimage") + std::string(72, '7') + "\r\n")},
      {"TIFF preview", dosEps(0, 0, SECTION_START, 0, DOS_POSTSCRIPT + tiffFixtureBytes({TIFF_FIXTURE_RGB24, 1, 4, 3, 0}))},
      {"WMF preview",
       wmfPreviewOf(wmf_fixture::buildWmf(wmf_fixture::bandedPicture(wmf_fixture::patternImage(4, 3, 24), 1, false)))},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    std::string path = folder_ + "/palette_count.eps";
    writeBytes(path, file.bytes);
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    HostLoadOptions options = {0, 0, nullptr, nullptr};
    int32_t entries = 0;
    hostBitmapClear(bitmap);
    ASSERT_EQ(hostBitmapCreate(bitmap, 4, 3, 24), 1);
    recordSet32(bitmap, BitmapField::flags, BITMAP_FLAG_PREPARED);
    recordSet32(bitmap, BitmapField::paletteCount, 300);
    EXPECT_EQ(resultName(hostLoad(&filter_, path.c_str(), bitmap, &options)), resultName(RES_SUCCESS));
    EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteCount), 256);
    EXPECT_NE(KernelPaletteEntries(recordGet32(bitmap, BitmapField::paletteHandle), &entries), nullptr);
    EXPECT_EQ(entries, 256);
    hostBitmapRelease(bitmap);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }
}

}  // namespace
