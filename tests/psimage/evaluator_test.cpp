// The PostScript evaluator on hand-made programs: one table of programs,
// each with what the probe answers and the pixels the load delivers, as
// the page shows them after the palette. The programs hold their image's
// parameters the way producers write them: on earlier lines, in
// procedures and dictionaries, behind filters. Beside it, one table of
// the checks programs make of the language themselves, each named, so that
// a failure says which check it was.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "tests/psimage/evaluator_harness.h"
#include "tests/support/test_files.h"

namespace {

constexpr int32_t UNCHECKED = -1000;

struct ProgramCase {
  const char* name;
  std::string program;
  int32_t probeResult;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  const char* compression;  // null: not checked
  int32_t loadResult;
  int32_t rows;
  std::vector<unsigned char> pixels;  // after the palette; empty: not checked
};

const std::string GREY_DRAW =
    "/w 4 def /h 2 def\n/pic w string def\n/draw { w h 8 [w 0 0 h neg 0 h]\n"
    "  {currentfile pic readhexstring pop} image } bind def\n";
const std::string SMALL_IMAGE = "2 1 8 [2 0 0 -1 0 1] {<0011>} image\n";

std::vector<ProgramCase> programCases() {
  // clang-format off
  return {
    // ---- Where the parameters live -------------------------------------------
    {"operands on earlier lines, in a bound procedure", GREY_DRAW + "gsave 72 72 scale\ndraw\n004080FF\nFF804000\ngrestore showpage\n",
     RES_SUCCESS, 4, 2, 8, "PostScript program, hexadecimal", RES_SUCCESS, 2, {0x00, 0x40, 0x80, 0xFF, 0xFF, 0x80, 0x40, 0x00}},
    {"prologue idioms", "/languagelevel where {pop languagelevel} {1} ifelse 2 ge { } if\n"
     "userdict begin /pdfmark where {pop} {userdict /pdfmark /cleartomark load put} ifelse\n"
     "/sv save def mark { 1 0 div } stopped pop cleartomark countdictstack pop\n"
     "<< /PageSize [10 10] >> setpagedevice currentscreen setscreen 1 setlinewidth [] 0 setdash\n"
     "/n 3 string def 42 n cvs pop newpath 0 0 5 5 rectclip clip\n"
     "1 1 3 { pop } for 3 { } repeat { exit } loop\n"
     + SMALL_IMAGE + "sv restore end showpage\n",
     RES_SUCCESS, 2, 1, 8, nullptr, RES_SUCCESS, 1, {0x00, 0x11}},
    {"dictionary form with an inverted Decode, binary data",
     "/DeviceGray setcolorspace << /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 /Decode [1 0]\n"
     "/ImageMatrix [2 0 0 -1 0 1] /DataSource currentfile >> image\n" + std::string("\x00\x40", 2) + "\nshowpage\n",
     RES_SUCCESS, 2, 1, 8, "PostScript program, binary", RES_SUCCESS, 1, {0xFF, 0xBF}},
    {"selecting a font paints nothing", "/Helvetica findfont 12 scalefont setfont\n" + SMALL_IMAGE,
     RES_SUCCESS, 2, 1, 8, nullptr, RES_SUCCESS, 1, {0x00, 0x11}},
    {"CR-only line ends", "/p (  ) def\r2 1 8 [2 0 0 -1 0 1] {currentfile p readhexstring pop} image\r0011\r",
     RES_SUCCESS, 2, 1, 8, nullptr, RES_SUCCESS, 1, {0x00, 0x11}},

    // ---- Colours and depths ------------------------------------------------------
    {"imagemask: unpainted samples white, painted black", "8 2 false [8 0 0 -2 0 2] {<F00F>} imagemask\n",
     RES_SUCCESS, 8, 2, 1, nullptr, RES_SUCCESS, 2,
     {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}},
    {"RGB, one source", "2 1 8 [2 0 0 -1 0 1] {currentfile 6 string readhexstring pop} false 3 colorimage\nFF000000FF00\n",
     RES_SUCCESS, 2, 1, 24, "PostScript program, hexadecimal", RES_SUCCESS, 1, {255, 0, 0, 0, 255, 0}},
    {"RGB, a source per component", "2 1 8 [2 0 0 -1 0 1] {<FF00>} {<0080>} {<1020>} true 3 colorimage\n",
     RES_SUCCESS, 2, 1, 24, nullptr, RES_SUCCESS, 1, {0xFF, 0x00, 0x10, 0x00, 0x80, 0x20}},
    {"CMYK", "1 1 8 [1 0 0 -1 0 1] {<10203040>} false 4 colorimage\n",
     RES_SUCCESS, 1, 1, 32, nullptr, RES_SUCCESS, 1, {0x10, 0x20, 0x30, 0x40}},
    {"Indexed RGB at 2 bits, delivered at 8", "[/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>] setcolorspace\n"
     "<< /ImageType 1 /Width 4 /Height 1 /BitsPerComponent 2 /Decode [0 3] /ImageMatrix [4 0 0 -1 0 1] /DataSource <1B> >> image\n",
     RES_SUCCESS, 4, 1, 8, "PostScript program, string", RES_SUCCESS, 1, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
    {"Indexed CMYK, converted in the palette", "[/Indexed /DeviceCMYK 1 <00000000 FF000080>] setcolorspace\n"
     "<< /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 1 /Decode [0 1] /ImageMatrix [2 0 0 -1 0 1] /DataSource {<40>} >> image\n",
     RES_SUCCESS, 2, 1, 1, nullptr, RES_SUCCESS, 1, {255, 255, 255, 0, 127, 127}},
    {"4-bit grey", "4 1 4 [4 0 0 -1 0 1] {<0F5A>} image\n", RES_SUCCESS, 4, 1, 4, nullptr, RES_SUCCESS, 1, {0, 255, 85, 170}},
    {"2-bit grey at 8 bits", "4 1 2 [4 0 0 -1 0 1] {<1B>} image\n", RES_SUCCESS, 4, 1, 8, nullptr, RES_SUCCESS, 1, {0, 85, 170, 255}},
    {"12-bit grey at 8 bits", "2 1 12 [2 0 0 -1 0 1] {<FFF800>} image\n", RES_SUCCESS, 2, 1, 8, nullptr, RES_SUCCESS, 1, {255, 128}},
    {"16-bit grey at 8 bits", "2 1 16 [2 0 0 -1 0 1] {<80000101>} image\n", RES_SUCCESS, 2, 1, 8, nullptr, RES_SUCCESS, 1, {128, 1}},

    // ---- Filters -------------------------------------------------------------------
    {"ASCII85Decode", "5 1 8 [5 0 0 -1 0 1] currentfile /ASCII85Decode filter image\n<~!'l(Mrr~>\nshowpage\n",
     RES_SUCCESS, 5, 1, 8, "PostScript program, ASCII85Decode", RES_SUCCESS, 1, {0x00, 0x40, 0x80, 0xC0, 0xFF}},
    {"ASCII85Decode: a lone final digit met by flushfile", "/f currentfile /ASCII85Decode filter def\n"
     "4 1 8 [4 0 0 -1 0 1] f image\n!!!!!!~>\nf flushfile showpage\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, RES_SUCCESS, 1, {}},
    {"RunLengthDecode behind ASCIIHexDecode", "4 1 8 [4 0 0 -1 0 1] currentfile /ASCIIHexDecode filter /RunLengthDecode filter image\nFD7F80>\nshowpage\n",
     RES_SUCCESS, 4, 1, 8, "PostScript program, ASCIIHexDecode RunLengthDecode", RES_SUCCESS, 1, {0x7F, 0x7F, 0x7F, 0x7F}},
    {"SubFileDecode to an end string", "/data currentfile 0 (%%EndData) /SubFileDecode filter def\n2 1 8 [2 0 0 -1 0 1] data image\n"
     + std::string("\x05\x06", 2) + "%%EndData\nshowpage\n",
     RES_SUCCESS, 2, 1, 8, "PostScript program, SubFileDecode", RES_SUCCESS, 1, {5, 6}},
    {"a procedure as a filter's source", "{ (00) } /ASCIIHexDecode filter pop\n" + SMALL_IMAGE,
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    {"the program goes on right after a filter's end", "2 1 8 [2 0 0 -1 0 1] currentfile /ASCIIHexDecode filter image\n0011>\n"
     "0 0 moveto 1 1 lineto stroke\n", RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, RES_SUCCESS, 1, {}},
    {"a compressing filter this build does not have", "2 1 8 [2 0 0 -1 0 1] currentfile /NoSuchDecode filter image\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},

    // ---- Placement on the page ---------------------------------------------------------
    {"drawn bottom-up: held and delivered top first", "2 2 8 [2 0 0 2 0 0] {<00112233>} image\n",
     RES_SUCCESS, 2, 2, 8, nullptr, RES_SUCCESS, 2, {0x22, 0x33, 0x00, 0x11}},
    {"mirrored by the CTM", "-1 1 scale " + SMALL_IMAGE, RES_SUCCESS, 2, 1, 8, nullptr, RES_SUCCESS, 1, {0x11, 0x00}},
    {"turned by 90 degrees: width and height swap", "90 rotate " + SMALL_IMAGE,
     RES_SUCCESS, 1, 2, 8, nullptr, RES_SUCCESS, 2, {0x11, 0x00}},
    {"turned by 90 degrees the other way, 4-bit", "-90 rotate 2 2 4 [2 0 0 -2 0 2] {<1234>} image\n",
     RES_SUCCESS, 2, 2, 4, nullptr, RES_SUCCESS, 2, {0x33, 0x11, 0x44, 0x22}},
    {"turned by 45 degrees", "45 rotate " + SMALL_IMAGE,
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},

    // ---- Painting -------------------------------------------------------------------------
    {"white page background before the image", "1 setgray 0 0 10 10 rectfill 1 1 1 setrgbcolor newpath 0 0 moveto fill 0 setgray\n" + SMALL_IMAGE,
     RES_SUCCESS, 2, 1, 8, nullptr, RES_SUCCESS, 1, {0x00, 0x11}},
    {"black rectangle before the image", "0 setgray 0 0 10 10 rectfill\n" + SMALL_IMAGE,
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    {"white fill after the image", SMALL_IMAGE + "1 setgray 0 0 10 10 rectfill\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, RES_SUCCESS, 1, {}},
    {"stroking and filling an empty path paint nothing", "newpath 0 0 moveto stroke gsave 0 0 moveto 5 5 lineto clip\n" + SMALL_IMAGE + "grestore stroke fill\n",
     RES_SUCCESS, 2, 1, 8, nullptr, RES_SUCCESS, 1, {0x00, 0x11}},
    {"CIE-based RGB delivered as RGB", "[/CIEBasedABC << /WhitePoint [0.95 1 1.09] >>] setcolorspace\n"
     "<< /ImageType 1 /Width 1 /Height 1 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [1 0 0 -1 0 1] /DataSource <102030> >> image\n",
     RES_SUCCESS, 1, 1, 24, nullptr, RES_SUCCESS, 1, {0x10, 0x20, 0x30}},
    {"a line", "0 0 moveto 1 1 lineto stroke\n" + SMALL_IMAGE,
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    {"text", SMALL_IMAGE + "/Helvetica findfont 12 scalefont setfont 0 0 moveto (Hi) show\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, RES_SUCCESS, 1, {}},
    // Images that tile one raster exactly, a band of rows each (as tiff2ps
    // draws a strip an image), are that raster.
    {"bands of one raster", "2 1 8 [2 0 0 -3 0 3] {<0011>} image\n2 1 8 [2 0 0 -3 0 2] {<2233>} image\n"
     "2 1 8 [2 0 0 -3 0 1] {<4455>} image\n",
     RES_SUCCESS, 2, 3, 8, nullptr, RES_SUCCESS, 3, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
    {"bands with a gap between them", "2 1 8 [2 0 0 -3 0 3] {<0011>} image\n2 1 8 [2 0 0 -3 0 1] {<2233>} image\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, RES_SUCCESS, 1, {}},
    {"bands of another width", "2 1 8 [2 0 0 -3 0 3] {<0011>} image\n3 1 8 [3 0 0 -3 0 2] {<223344>} image\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, RES_SUCCESS, 1, {}},
    {"bands under another Decode", "2 1 8 [2 0 0 -3 0 3] {<0011>} image\n/DeviceGray setcolorspace << /ImageType 1 "
     "/Width 2 /Height 1 /BitsPerComponent 8 /Decode [1 0] /ImageMatrix [2 0 0 -3 0 2] /DataSource <2233> >> image\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, RES_SUCCESS, 1, {}},
    {"a second image", SMALL_IMAGE + SMALL_IMAGE,
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, RES_SUCCESS, 1, {}},
    {"nothing painted", "showpage\n", RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    {"the page ends before the image", "showpage\n" + SMALL_IMAGE,
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},

    // ---- Operators a file may not have ------------------------------------------------------
    {"file", "(/etc/passwd) (r) file pop\n" + SMALL_IMAGE, RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    {"run", "(/tmp/x.ps) run\n" + SMALL_IMAGE, RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    {"deletefile inside stopped", "{ (/tmp/x) deletefile } stopped pop\n" + SMALL_IMAGE,
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    {"renamefile", "(a) (b) renamefile\n" + SMALL_IMAGE, RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    {"an uncaught error", "1 0 idiv\n" + SMALL_IMAGE, RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    // Names are at most 1024 bytes (the longest: a self-check below).
    {"an executable name of 1025 bytes", std::string(1025, 'n') + " pop\n" + SMALL_IMAGE,
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    {"a literal name of 1025 bytes", "/" + std::string(1025, 'n') + " pop\n" + SMALL_IMAGE,
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},

    // ---- Data and host ---------------------------------------------------------------------------
    // The probe reads the data as the load does, and refuses an image the
    // load cannot deliver in full.
    {"data ends before the last row", "4 2 8 [4 0 0 -2 0 2] {currentfile 4 string readhexstring pop} image\n00112233\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FILE_READ, 1, {0x00, 0x11, 0x22, 0x33}},
    {"bottom-up data that ends early delivers nothing", "2 2 8 [2 0 0 2 0 0] {currentfile 2 string readhexstring pop} image\n0011\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FILE_READ, 0, {}},
    {"a data procedure that fails inside stopped", "/n 0 def /p { /n n 1 add def n 11 ge { 1 0 div } if <0011> } def\n"
     "{ 2 20 8 [2 0 0 -20 0 20] {p} image } stopped pop showpage\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 10, {}},
    {"100 x 100 from 4 data bytes", "100 100 8 [100 0 0 -100 0 100] currentfile /ASCIIHexDecode filter image\n00112233>\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FILE_READ, 0, {}},
    {"a page row wider than any load takes", "1 2147483647 8 [0 1 1 0 0 0] currentfile /ASCIIHexDecode filter image\n00112233>\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_NO_MEMORY, 0, {}},
    {"more pixels than the file may deliver", "32768 30000 1 [32768 0 0 -30000 0 30000] {<" + std::string(8192, '0') + ">} image\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},

    // ---- Several sources ---------------------------------------------------------------------
    // Procedures one per component are called in turn, one string each:
    // red, green, blue, white, as Ghostscript draws it.
    {"colorimage sources giving a quarter row a call",
     "/r [<FF> <00> <00> <FF>] def /g [<00> <FF> <00> <FF>] def /b [<00> <00> <FF> <FF>] def /ri 0 def /gi 0 def /bi 0 def\n"
     "4 1 8 [4 0 0 -1 0 1] { r ri get /ri ri 1 add def } { g gi get /gi gi 1 add def } { b bi get /bi bi 1 add def }\n"
     "true 3 colorimage\n",
     RES_SUCCESS, 4, 1, 24, nullptr, RES_SUCCESS, 1, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
    {"sources giving strings of different lengths", "2 2 8 [2 0 0 -2 0 2] {<FF00FF00>} {<01>} {<1020>} true 3 colorimage\n",
     RES_SUCCESS, 2, 2, 24, nullptr, RES_SUCCESS, 2, {0xFF, 0x01, 0x10, 0x00, 0x01, 0x20, 0xFF, 0x01, 0x10, 0x00, 0x01, 0x20}},
    {"one source ends before the others", "/e 0 def 2 2 8 [2 0 0 -2 0 2] {<FF00>} { e 0 eq { /e 1 def <0102> } { () } ifelse } {<1020>} true 3 colorimage\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FILE_READ, 1, {}},
    {"MultipleDataSources in DeviceGray with one source", "/DeviceGray setcolorspace << /ImageType 1 /Width 2 /Height 1 "
     "/BitsPerComponent 8 /ImageMatrix [2 0 0 -1 0 1] /MultipleDataSources true /DataSource [{<0080>}] >> image\n",
     RES_SUCCESS, 2, 1, 8, nullptr, RES_SUCCESS, 1, {0x00, 0x80}},

    // ---- Decode values out of range ----------------------------------------------------------
    {"Decode that is not finite", "/DeviceGray setcolorspace << /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 "
     "/Decode [0 1e400] /ImageMatrix [2 0 0 -1 0 1] /DataSource <0080> >> image\n",
     RES_NOT_RECOGNIZED, UNCHECKED, UNCHECKED, UNCHECKED, nullptr, ERR_FORMAT, 0, {}},
    {"Decode so large its range overflows, grey", "/DeviceGray setcolorspace << /ImageType 1 /Width 3 /Height 1 /BitsPerComponent 8 "
     "/Decode [1e308 -1.7e308] /ImageMatrix [3 0 0 -1 0 1] /DataSource <0080FF> >> image\n",
     RES_SUCCESS, 3, 1, 8, nullptr, RES_SUCCESS, 1, {255, 0, 0}},
    {"Decode so large its range overflows, Indexed", "[/Indexed /DeviceGray 1 <00FF>] setcolorspace << /ImageType 1 /Width 3 "
     "/Height 1 /BitsPerComponent 8 /Decode [-1e308 1.7e308] /ImageMatrix [3 0 0 -1 0 1] /DataSource <0080FF> >> image\n",
     RES_SUCCESS, 3, 1, 8, nullptr, RES_SUCCESS, 1, {0, 255, 255}},
  };
  // clang-format on
}

// Checks a program makes of the evaluator itself, one a row so that a
// failure names the check: each program leaves true when the language did
// what it should.
struct SelfCheck {
  const char* name;
  std::string program;
};

std::vector<SelfCheck> selfChecks() {
  const std::string longest(1024, 'n');
  const std::string bound = "/p { { /q { 1 2 add } bind def } exec } bind def p /add { pop pop 7 } def\n";
  const std::string deep =
      "/deep { 1 2 add } def 33 { /deep [ /deep load ] cvx def } repeat /deep load bind pop\n"
      "/inner /deep load 33 { 0 get } repeat def /inner load bind pop /add { pop pop 7 } def\n";
  // clang-format off
  return {
    // ---- Token syntax --------------------------------------------------------------------
    {"a string with an escaped parenthesis, a line continuation and a nested pair", "(a\\)b\\\n(c)) length 6 eq"},
    {"octal escapes and \\n in a string", "(\\101\\n) (A\\012) eq"},
    {"a radix number in base 16", "16#FF 255 eq"},
    {"a radix number in base 2", "2#101 5 eq"},
    {"a real with an exponent", "1.5e1 15 eq"},
    {"a real without digits before its point", "-.5 -0.5 eq"},
    {"a hexadecimal string with blanks and an odd last digit", "<41 42 4> (AB@) eq"},
    {"an ASCII85 string", "<~87cURD]i,\"Ebo7~> (Hello World) eq"},
    {"cvn makes a name", "(x) cvn type /nametype eq"},
    {"a procedure in a procedure is one element", "{ 1 { 2 } } length 2 eq"},
    {"an array in an array is one element", "[ 1 [ 2 ] ] length 2 eq"},
    {"a dictionary between << and >>", "<< /k 1 >> /k get 1 eq"},
    {"count after ten operands", "1 2 3 4 5 6 7 8 9 10 count 10 eq"},
    {"a comment ends with its line; a % in a string starts none", "% a comment with / and { inside\n(%not a comment) length 14 eq"},
    {"names of 1024 bytes, literal and executable", "/" + longest + " 5 def " + longest + " 5 eq"},
    {"a number of 1024 bytes", std::string(1023, '0') + "7 7 eq"},
    {"cvi of a string", "/s (12) def s cvi 12 eq"},
    {"aload pushes the elements", "[1 2 3] aload pop add add 6 eq"},

    // ---- bind ------------------------------------------------------------------------------
    {"bind reaches a procedure nested in the bound one", bound + "q 3 eq"},
    {"a later bind of a bound procedure keeps it bound", bound + "/q load bind pop q 3 eq"},
    {"bind leaves a name defined as a procedure", bound + "{ { 1 2 add } } bind 0 get exec 7 eq"},
    {"a procedure nested beyond bind's depth limit can still be bound itself", deep + "inner 3 eq"},

    // ---- Filters ---------------------------------------------------------------------------
    // The final group as Ghostscript reads it: a short one that overflows
    // 32 bits wraps (a lone digit is an error: the reference test).
    {"ASCII85Decode: the short final group uuu wraps", "currentfile /ASCII85Decode filter 9 string readstring\nuuu~>\npop <0878> eq"},
    {"ASCII85Decode: the short final group s8X wraps", "currentfile /ASCII85Decode filter 9 string readstring\ns8X~>\npop <0000> eq"},
    // A count n > 0 ends the data right after the n-th end string, which
    // is data (Ghostscript: "abXY"); with 0 the first one ends it unread.
    {"SubFileDecode with a count of 1 passes one end string",
     "currentfile 1 (XY) /SubFileDecode filter 100 string readstring\nabXY%cd\npop (abXY) eq"},
    {"SubFileDecode with a count of 2 passes two end strings",
     "currentfile 2 (XY) /SubFileDecode filter 100 string readstring\naXYbXY\npop (aXYbXY) eq"},
    {"SubFileDecode's count and end string from a dictionary",
     "currentfile << /EODCount 1 /EODString (XY) >> /SubFileDecode filter 100 string readstring\nabXY%cd\npop (abXY) eq"},
    {"filter without a filter's name is an error stopped catches", "{ currentfile 5 filter } stopped"},
  };
  // clang-format on
}

// A self-check before a small image: a false one stops the program, which
// then gives no image.
std::string selfChecking(const std::string& check) { return check + "\nnot { stop } if\n" + SMALL_IMAGE; }

class EvaluatorPrograms : public ::testing::Test {
 protected:
  void SetUp() override { KernelTestClearFaults(); }
  void TearDown() override { EXPECT_KERNEL_CLEAN(); }
};

TEST_F(EvaluatorPrograms, EachProgramGivesItsAnswerAndPixels) {
  for (const ProgramCase& row : programCases()) {
    SCOPED_TRACE(row.name);
    EvaluatorOutcome outcome = runEvaluator(row.program);
    EXPECT_EQ(outcome.probeResult, row.probeResult);
    if (row.width != UNCHECKED) {
      EXPECT_EQ(outcome.width, row.width);
      EXPECT_EQ(outcome.height, row.height);
      EXPECT_EQ(outcome.bitsPerPixel, row.bitsPerPixel);
    }
    if (row.compression != nullptr) {
      EXPECT_EQ(outcome.compression, row.compression);
    }
    EXPECT_EQ(outcome.loadResult, row.loadResult);
    EXPECT_EQ(outcome.rowsDelivered, row.rows);
    if (!row.pixels.empty()) {
      EXPECT_EQ(hexOf(outcome.pixels), hexOf(row.pixels));
    }
    EXPECT_KERNEL_CLEAN();
  }
}

TEST_F(EvaluatorPrograms, EachSelfCheckHolds) {
  for (const SelfCheck& check : selfChecks()) {
    SCOPED_TRACE(check.name);
    EvaluatorOutcome outcome = runEvaluator(selfChecking(check.program));
    EXPECT_EQ(outcome.probeResult, RES_SUCCESS) << check.program;
    EXPECT_EQ(outcome.loadResult, RES_SUCCESS);
    EXPECT_EQ(hexOf(outcome.pixels), "0011");
    EXPECT_KERNEL_CLEAN();
  }
  // A check that does not hold is seen.
  EXPECT_EQ(runEvaluator(selfChecking("false")).probeResult, RES_NOT_RECOGNIZED);
}

// A host that refuses a row ends the load with its value.
TEST_F(EvaluatorPrograms, RefusedRowEndsTheLoadWithTheHostsValue) {
  EvaluatorOutcome outcome = runEvaluator(GREY_DRAW + "draw\n004080FF\nFF804000\n", 1);
  EXPECT_EQ(outcome.loadResult, -77);
  EXPECT_EQ(outcome.rowsDelivered, 1);
}

// A raster drawn in bands is only whole after its last band, so the load
// takes its height from the host's probe; bands that do not fill that
// height exactly, or run past it, are refused, never delivered as
// another image.
TEST_F(EvaluatorPrograms, BandsMustFillTheHeightTheHostWasGiven) {
  const std::string bands =
      "2 1 8 [2 0 0 -3 0 3] {<0011>} image\n2 1 8 [2 0 0 -3 0 2] {<2233>} image\n"
      "2 1 8 [2 0 0 -3 0 1] {<4455>} image\nshowpage\n";
  EXPECT_EQ(runEvaluator(bands, -1, 4).loadResult, ERR_FORMAT);
  EvaluatorOutcome shorter = runEvaluator(bands, -1, 2);
  EXPECT_EQ(shorter.loadResult, ERR_FORMAT);
  EXPECT_EQ(shorter.rowsDelivered, 2);
}

// Programs that would run, nest, allocate or push without end: each ends
// with RES_NOT_RECOGNIZED, within its budget, and leaves nothing behind.
TEST_F(EvaluatorPrograms, EndlessProgramsEndWithinTheirBudgets) {
  const std::string nested(3000, '{');
  const char* const programs[] = {
      "{ } loop\n",
      "/f { f } def f\n",
      "0 1 2147483647 { pop } for\n",
      "{ 1 } loop\n",
      "{ userdict begin } loop\n",
      "{ gsave } loop\n",
      "{ 65535 string pop } loop\n",
      "/a 100 array def a 0 a put { a { } forall } loop\n",
      "/p { p } def /q { p } bind def q\n",
      "{ 1 0 div } loop\n",
      "/s (  ) def { s cvx exec } loop\n",
  };
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    EvaluatorOutcome outcome = runEvaluator(program);
    EXPECT_EQ(outcome.probeResult, RES_NOT_RECOGNIZED);
  }
  EvaluatorOutcome deep = runEvaluator(nested + "\n" + SMALL_IMAGE);
  EXPECT_EQ(deep.probeResult, RES_NOT_RECOGNIZED);
}

// A string data source is used again and again; the image data budget,
// not the image's claimed size, bounds the work.
TEST_F(EvaluatorPrograms, RepeatedStringSourceIsBoundedByTheDataBudget) {
  EvaluatorOutcome outcome = runEvaluator("30000 30000 8 [30000 0 0 -30000 0 30000] {<00>} image\n");
  EXPECT_EQ(outcome.probeResult, RES_NOT_RECOGNIZED);
}

}  // namespace
