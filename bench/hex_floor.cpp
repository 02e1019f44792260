// hex_floor: the least work there is for the module's two big jobs, as a
// yardstick for bench/compare. It knows nothing of PostScript.
//
//   hex_floor decode IN.eps OUT.pgm|OUT.ppm WIDTH HEIGHT MARKER
//       skips IN up to the line that ends with MARKER ("dopic" for the
//       writer's files, "colorimage" for a colorimage file), decodes the
//       hexadecimal digits that follow (AVX2, 32 at a time where they run
//       uninterrupted) into WIDTH x HEIGHT grey (PGM) or R, G, B (PPM)
//       pixels and writes the image.
//   hex_floor encode IN.pgm OUT.eps
//       writes the very bytes the module's writer makes of a binary PGM
//       (the same prologue, 120-digit lines, trailer), encoding with AVX2
//       and writing 64 KiB at a time.
//
// Plain read(2) and write(2) with 64 KiB buffers; exit status 0 on success.
#include <fcntl.h>
#include <unistd.h>

#include <immintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t CHUNK = 65536;

// Output gathered into 64 KiB writes.
struct Output {
  int descriptor;
  std::vector<unsigned char> buffer;
  bool failed;
};

void flushOutput(Output* out) {
  size_t done = 0;
  while (done < out->buffer.size()) {
    ssize_t put = write(out->descriptor, out->buffer.data() + done, out->buffer.size() - done);
    if (put <= 0) {
      out->failed = true;
      break;
    }
    done += size_t(put);
  }
  out->buffer.clear();
}

void putBytes(Output* out, const void* data, size_t count) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  out->buffer.insert(out->buffer.end(), bytes, bytes + count);
  if (out->buffer.size() >= CHUNK) flushOutput(out);
}

void putText(Output* out, const std::string& text) { putBytes(out, text.data(), text.size()); }

// Input read 64 KiB at a time.
struct Input {
  int descriptor;
  unsigned char buffer[CHUNK + 32];
  size_t length;
  size_t position;
};

bool refill(Input* in) {
  ssize_t got = read(in->descriptor, in->buffer, CHUNK);
  in->length = got > 0 ? size_t(got) : 0;
  in->position = 0;
  return in->length > 0;
}

int digitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// 32 bytes of text to the bytes of their leading digit pairs; returns how
// many text bytes those pairs took (32 when the block is all digits).
__attribute__((target("avx2"))) int decode32(const unsigned char* text, unsigned char* out) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
  __m256i lower = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
  __m256i isDecimal = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('0' - 1)),
                                       _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), v));
  __m256i isLetter = _mm256_and_si256(_mm256_cmpgt_epi8(lower, _mm256_set1_epi8('a' - 1)),
                                      _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), lower));
  unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_or_si256(isDecimal, isLetter)));
  __m256i digits = _mm256_or_si256(_mm256_and_si256(isDecimal, _mm256_sub_epi8(v, _mm256_set1_epi8('0'))),
                                   _mm256_and_si256(isLetter, _mm256_sub_epi8(lower, _mm256_set1_epi8('a' - 10))));
  __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x0110));
  __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0x08);
  int taken = mask == 0xFFFFFFFFu ? 32 : (__builtin_ctz(~mask) & ~1);
  unsigned char block[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm256_castsi256_si128(packed));
  std::memcpy(out, block, size_t(taken / 2));
  return taken;
}

// Decodes `count` bytes from the input; false when it ends first. Runs of
// digits go 32 at a time, the rest (line ends) a byte at a time.
bool decodeBytes(Input* in, unsigned char* out, size_t count) {
  size_t produced = 0;
  int high = -1;
  while (produced < count) {
    if (in->position >= in->length && !refill(in)) return false;
    if (high < 0 && count - produced >= 16 && in->length - in->position >= 32) {
      int taken = decode32(in->buffer + in->position, out + produced);
      in->position += size_t(taken);
      produced += size_t(taken / 2);
      if (taken == 32) continue;
      if (produced >= count) break;
    }
    int digit = digitValue(in->buffer[in->position++]);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out[produced++] = (unsigned char)(high * 16 + digit);
      high = -1;
    }
  }
  return true;
}

int decodeCommand(const char* inPath, const char* outPath, int width, int height, const char* marker) {
  Input* in = new Input();
  Output out = {-1, {}, false};
  bool colour = std::strlen(outPath) > 4 && std::strcmp(outPath + std::strlen(outPath) - 4, ".ppm") == 0;
  int channels = colour ? 3 : 1;
  std::vector<unsigned char> row(size_t(width) * size_t(channels));
  std::string line;
  bool found = false;
  int status = 1;
  in->descriptor = open(inPath, O_RDONLY);
  out.descriptor = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in->descriptor < 0 || out.descriptor < 0) goto done;
  // Up to the end of the line that ends with the marker.
  while (!found) {
    if (in->position >= in->length && !refill(in)) goto done;
    unsigned char c = in->buffer[in->position++];
    if (c == '\n') {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      found = line.size() >= std::strlen(marker) && line.compare(line.size() - std::strlen(marker), std::string::npos, marker) == 0;
      line.clear();
    } else {
      line += char(c);
    }
  }
  putText(&out, std::string(colour ? "P6\n" : "P5\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
  for (int y = 0; y < height; y++) {
    if (!decodeBytes(in, row.data(), row.size())) goto done;
    putBytes(&out, row.data(), row.size());
  }
  flushOutput(&out);
  status = out.failed ? 1 : 0;
done:
  if (in->descriptor >= 0) close(in->descriptor);
  if (out.descriptor >= 0 && close(out.descriptor) != 0) status = 1;
  delete in;
  return status;
}

// 16 bytes to 32 uppercase digits, high half first.
__attribute__((target("avx2"))) void encode16(const unsigned char* bytes, char* text) {
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
  __m128i low = _mm_and_si128(v, _mm_set1_epi8(0x0F));
  __m128i first = _mm_unpacklo_epi8(_mm_shuffle_epi8(digits, high), _mm_shuffle_epi8(digits, low));
  __m128i second = _mm_unpackhi_epi8(_mm_shuffle_epi8(digits, high), _mm_shuffle_epi8(digits, low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), second);
}

int encodeCommand(const char* inPath, const char* outPath) {
  static const char hex[] = "0123456789ABCDEF";
  FILE* in = std::fopen(inPath, "rb");
  Output out = {-1, {}, false};
  int width = 0, height = 0, maximum = 0;
  int status = 1;
  std::vector<unsigned char> row;
  std::vector<char> digits;
  char text[512];
  if (in == nullptr || std::fscanf(in, "P5 %d %d %d", &width, &height, &maximum) != 3 || maximum != 255 ||
      std::fgetc(in) == EOF || width < 1 || height < 0)
    goto done;
  out.descriptor = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out.descriptor < 0) goto done;
  {
    int pointWidth = int(unsigned(width) * 1250u) / 1000, pointHeight = int(unsigned(height) * 1250u) / 1000;
    std::snprintf(text, sizeof text,
                  "%%!PS-Adobe-3.0 EPSF-3.0\r\n%%%%TemplateBox:0 0 %u %u\r\n%%%%BoundingBox: 0 0 %d %d\r\n"
                  "%%%%PageOrigin:0 0\r\n/width %u def\r\n/height %u def\r\n/pixwidth %u def\r\n/pixheight %u def\r\n",
                  unsigned(width), unsigned(height), pointWidth, pointHeight, unsigned(width), unsigned(height),
                  unsigned(pointWidth), unsigned(pointHeight));
    putText(&out, text);
    putText(&out,
            "/picstr width string def\r\n/dopic {\r\ngsave\r\nwidth height 8\r\n[width 0 0 height neg 0 height]\r\n"
            "{currentfile picstr readhexstring pop}\r\nimage\r\ngrestore\r\n} def\r\npixwidth pixheight scale\r\n"
            "dopic\r\n");
  }
  row.resize(size_t(width) + 16);
  digits.resize(2 * size_t(width) + 32);
  for (int y = 0; y < height; y++) {
    if (std::fread(row.data(), 1, size_t(width), in) != size_t(width)) goto done;
    size_t x = 0;
    for (; x + 16 <= size_t(width); x += 16) encode16(row.data() + x, digits.data() + 2 * x);
    for (; x < size_t(width); x++) {
      digits[2 * x] = hex[row[x] >> 4];
      digits[2 * x + 1] = hex[row[x] & 15];
    }
    size_t total = 2 * size_t(width);
    for (size_t at = 0; at < total; at += 120) {
      size_t length = total - at < 120 ? total - at : 120;
      putBytes(&out, digits.data() + at, length);
      putBytes(&out, "\r\n", 2);
    }
    if (total % 120 == 0) putBytes(&out, "\r\n", 2);
  }
  putText(&out, "%%Trailer\r\nshowpage\r\n");
  flushOutput(&out);
  status = out.failed ? 1 : 0;
done:
  if (in != nullptr) std::fclose(in);
  if (out.descriptor >= 0 && close(out.descriptor) != 0) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) {
    std::fprintf(stderr, "hex_floor: this processor has no AVX2\n");
    return 3;
  }
  if (argc == 7 && std::strcmp(argv[1], "decode") == 0)
    return decodeCommand(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
  if (argc == 4 && std::strcmp(argv[1], "encode") == 0) return encodeCommand(argv[2], argv[3]);
  std::fprintf(stderr, "usage: hex_floor decode IN.eps OUT.pgm|OUT.ppm WIDTH HEIGHT MARKER\n"
                       "       hex_floor encode IN.pgm OUT.eps\n");
  return 2;
}
