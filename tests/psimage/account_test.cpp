// The evaluation's one account: filters charge what they deliver to its
// data line, so the data of many filters is bounded together, not filter
// by filter; and a filter that reaches its end of data or is closed gives
// its buffer and its decoder's memory back, so a program that opens
// thousands of filters one after the other (as GIMP's files do, a pair per
// row and component) holds only the ones still open.
#include <gtest/gtest.h>
#include <zlib.h>

#if defined(EPS_HAVE_DCT_DECODE)
#include <cstdio>

#include <jpeglib.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "tests/psimage/evaluator_harness.h"
#include "tests/support/test_files.h"

namespace {

const std::string SMALL_IMAGE = "2 1 8 [2 0 0 -1 0 1] {<0011>} image\n";

// `size` zero bytes compressed by zlib, as a hexadecimal string literal.
std::string deflatedZeros(size_t size) {
  std::string plain(size, '\0');
  uLongf length = compressBound(uLong(size));
  std::vector<unsigned char> packed(length);
  compress2(packed.data(), &length, reinterpret_cast<const Bytef*>(plain.data()), uLong(size), 9);
  packed.resize(length);
  return "<" + hexOf(packed) + ">";
}

class EvaluatorAccount : public ::testing::Test {
 protected:
  void SetUp() override { KernelTestClearFaults(); }
  void TearDown() override { EXPECT_KERNEL_CLEAN(); }
};

// 3000 filters one after another: kept until the evaluation ends, their
// buffers and decoders would take far more than the memory line holds
// (8 MiB for a small file); given back at their end, they all run.
TEST_F(EvaluatorAccount, FiltersThatEndOrAreClosedGiveTheirMemoryBack) {
  const std::string z100 = "/z " + deflatedZeros(100) + " def /s 100 string def\n";
  // The RunLength data of ABCD and its end, in ASCII85: GIMP's pair of filters.
  const std::string rle = "/r 4 string def /d (\"$o7@7\">~>) def\n";
  struct {
    const char* name;
    std::string program;
  } cases[] = {
      {"ASCIIHexDecode read past its end",
       "/s 16 string def 3000 { (00112233>) /ASCIIHexDecode filter s readstring pop pop } repeat\n"},
      {"FlateDecode read for exactly its data", z100 + "3000 { z /FlateDecode filter s readstring pop pop } repeat\n"},
      {"ASCII85Decode and RunLengthDecode read for exactly their data",
       rle +
           "3000 { d /ASCII85Decode filter /RunLengthDecode filter r readstring pop (ABCD) ne { stop } if } repeat\n"},
      {"FlateDecode closed unread", z100 + "3000 { z /FlateDecode filter closefile } repeat\n"},
      {"FlateDecode closed after part of its data",
       z100 + "3000 { z /FlateDecode filter dup 10 string readstring pop pop closefile } repeat\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EvaluatorOutcome outcome = runEvaluator(row.program + SMALL_IMAGE);
    EXPECT_EQ(outcome.probeResult, RES_SUCCESS);
    EXPECT_EQ(outcome.loadResult, RES_SUCCESS);
    EXPECT_EQ(hexOf(outcome.pixels), "0011");
    EXPECT_KERNEL_CLEAN();
  }
}

// Each FlateDecode filter over one string of 1 MiB of zeros delivers 1 MiB.
// A few of them fit the data line of a small file; 200 of them do not,
// however each one alone would fit: the line is the file's, not the filter's.
TEST_F(EvaluatorAccount, FiltersShareOneDataLine) {
  const std::string setUp = "/z " + deflatedZeros(1 << 20) + " def /s 65535 string def\n";
  const std::string drain =
      " { z /FlateDecode filter { dup s readstring exch pop not { exit } if } loop pop } repeat\n";
  EvaluatorOutcome few = runEvaluator(setUp + "4" + drain + SMALL_IMAGE);
  EXPECT_EQ(few.probeResult, RES_SUCCESS);
  EXPECT_EQ(few.loadResult, RES_SUCCESS);
  EvaluatorOutcome many = runEvaluator(setUp + "200" + drain + SMALL_IMAGE);
  EXPECT_EQ(many.probeResult, RES_NOT_RECOGNIZED);
  EXPECT_EQ(many.loadResult, ERR_FORMAT);
}

// Two FlateDecode streams back to back in one ASCIIHexDecode filter, read
// by two FlateDecode filters in turn, each for exactly its 100 bytes. The
// first takes its input in blocks, so it holds the second stream's bytes
// when its data ends; it sees that end as the data comes in, and hands
// them back into the buffer of the filter below, which has ended and been
// read out by then but keeps its buffer while a filter reads from it.
TEST_F(EvaluatorAccount, InputHandedBackAtAFiltersEndIsThereForTheNext) {
  std::string program =
      "/h (78da4b4ca43d00007a4725e578da4b4aa23d00008e012649>) /ASCIIHexDecode filter def\n"
      "/x h /FlateDecode filter 100 string readstring pop def\n"
      "/y h /FlateDecode filter 100 string readstring pop def\n"
      "x length 100 ne y length 100 ne or x 99 get 97 ne or y 99 get 98 ne or { stop } if\n" +
      SMALL_IMAGE;
  EvaluatorOutcome outcome = runEvaluator(program);
  EXPECT_EQ(outcome.probeResult, RES_SUCCESS);
  EXPECT_EQ(hexOf(outcome.pixels), "0011");
}

#if defined(EPS_HAVE_DCT_DECODE)
// A progressive JPEG of `width` x `height` RGB (4:2:0, quality 75) of a
// noisy gradient, compressed about as well as a photograph.
std::string progressivePhoto(int width, int height) {
  jpeg_compress_struct compress;
  jpeg_error_mgr errors;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  compress.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compress);
  jpeg_mem_dest(&compress, &out, &size);
  compress.image_width = JDIMENSION(width);
  compress.image_height = JDIMENSION(height);
  compress.input_components = 3;
  compress.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compress);
  jpeg_set_quality(&compress, 75, TRUE);
  jpeg_simple_progression(&compress);
  jpeg_start_compress(&compress, TRUE);
  std::vector<unsigned char> row(size_t(width) * 3);
  uint32_t seed = 1;
  while (compress.next_scanline < compress.image_height) {
    int y = int(compress.next_scanline);
    for (int x = 0; x < width; x++) {
      seed = seed * 1103515245u + 12345u;
      int noise = int(seed >> 16) % 24;
      row[3 * size_t(x)] = (unsigned char)(x * 255 / width + noise);
      row[3 * size_t(x) + 1] = (unsigned char)(y * 255 / height + noise);
      row[3 * size_t(x) + 2] = (unsigned char)((x + y) * 128 / (width + height) + noise);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&compress, rows, 1);
  }
  jpeg_finish_compress(&compress);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  jpeg_destroy_compress(&compress);
  std::free(out);
  return bytes;
}

// A photograph's progressive JPEG needs coefficient buffers of 2 bytes per
// sample, many times the bytes the file holds: the memory line leaves
// room for them (here 18 MiB for a file of about 1.3 MB).
TEST_F(EvaluatorAccount, AProgressivePhotoFitsTheMemoryLine) {
  std::string program =
      "/DeviceRGB setcolorspace\n<< /ImageType 1 /Width 3000 /Height 2000 /BitsPerComponent 8"
      " /Decode [0 1 0 1 0 1] /ImageMatrix [3000 0 0 -2000 0 2000]"
      " /DataSource currentfile /DCTDecode filter >> image\n" +
      progressivePhoto(3000, 2000) + "\nshowpage\n";
  EvaluatorOutcome outcome = runEvaluator(program);
  EXPECT_EQ(outcome.probeResult, RES_SUCCESS);
  EXPECT_EQ(outcome.loadResult, RES_SUCCESS);
  EXPECT_EQ(outcome.rowsDelivered, 2000);
}
#endif

}  // namespace
