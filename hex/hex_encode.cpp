// Hexadecimal encoding: a digit-pair table for the baseline, SSSE3's and
// AVX2's byte shuffle as a 16-entry digit table for the vector paths.
#include "hex/hex_encode.h"

#include <cstring>

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define HEX_ENCODE_HAS_VECTOR_PATH 1
#include <immintrin.h>
#else
#define HEX_ENCODE_HAS_VECTOR_PATH 0
#endif

namespace {

// Every byte's two uppercase digits, high half first, made at compile time
// so that encoding a byte is one two-character copy.
struct HexPairs {
  char text[256][2];
};

constexpr HexPairs makeHexPairs() {
  const char digits[] = "0123456789ABCDEF";
  HexPairs pairs{};
  for (int byte = 0; byte < 256; byte++) {
    pairs.text[byte][0] = digits[byte >> 4];
    pairs.text[byte][1] = digits[byte & 15];
  }
  return pairs;
}

constexpr HexPairs HEX_PAIRS = makeHexPairs();
static_assert(HEX_PAIRS.text[0x9A][0] == '9' && HEX_PAIRS.text[0x9A][1] == 'A', "high half first");

void encodeScalar(const unsigned char* bytes, int32_t count, char* text) {
  for (int32_t i = 0; i < count; i++) std::memcpy(text + 2 * i, HEX_PAIRS.text[bytes[i]], 2);
}

#if HEX_ENCODE_HAS_VECTOR_PATH

// 16 bytes at `bytes` to 32 digits at `text`: the halves of each byte
// become indices into the digit table, interleaved high half first.
__attribute__((target("ssse3"))) inline void encodeBlock16(const unsigned char* bytes, char* text) {
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i lowHalf = _mm_set1_epi8(0x0F);
  __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(value, 4), lowHalf));
  __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(value, lowHalf));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text), _mm_unpacklo_epi8(high, low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), _mm_unpackhi_epi8(high, low));
}

// Whole blocks of 16, then one last block that ends at the last byte and
// overlaps the one before it (its digits are the same either way), so a
// count of 16 or more never takes the byte-at-a-time loop.
__attribute__((target("ssse3"))) void encodeSsse3(const unsigned char* bytes, int32_t count, char* text) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) encodeBlock16(bytes + i, text + 2 * i);
  if (i < count) encodeBlock16(bytes + count - 16, text + 2 * (count - 16));
}

// 32 bytes at `bytes` to 64 digits at `text`. The in-lane unpacks give
// the digits of bytes 0-7, 16-23 (low) and 8-15, 24-31 (high); the two
// permutes put the 16-byte quarters back in order.
__attribute__((target("avx2"))) inline void encodeBlock32(const unsigned char* bytes, char* text) {
  const __m256i digits =
      _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', '0', '1', '2',
                       '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m256i lowHalf = _mm256_set1_epi8(0x0F);
  __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  __m256i high = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(value, 4), lowHalf));
  __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(value, lowHalf));
  __m256i first = _mm256_unpacklo_epi8(high, low);
  __m256i second = _mm256_unpackhi_epi8(high, low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(text), _mm256_permute2x128_si256(first, second, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + 32), _mm256_permute2x128_si256(first, second, 0x31));
}

// As encodeSsse3, 32 bytes a block; 16 to 31 bytes take the 16-byte path.
__attribute__((target("avx2"))) void encodeAvx2(const unsigned char* bytes, int32_t count, char* text) {
  int32_t i = 0;
  if (count < 32) {
    encodeSsse3(bytes, count, text);
    return;
  }
  for (; i + 32 <= count; i += 32) encodeBlock32(bytes + i, text + 2 * i);
  if (i < count) encodeBlock32(bytes + count - 32, text + 2 * (count - 32));
}

HexEncodePath detectBestPath() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return HEX_ENCODE_AVX2;
  if (__builtin_cpu_supports("ssse3")) return HEX_ENCODE_SSSE3;
  return HEX_ENCODE_SCALAR;
}

#else

HexEncodePath detectBestPath() { return HEX_ENCODE_SCALAR; }

#endif

// Encodes on a path the caller has already checked against the processor.
inline void encodeOn(HexEncodePath path, const unsigned char* bytes, int32_t count, char* text) {
  if (count <= 0) return;
#if HEX_ENCODE_HAS_VECTOR_PATH
  if (path == HEX_ENCODE_AVX2 && count >= 16) {
    encodeAvx2(bytes, count, text);
    return;
  }
  if (path == HEX_ENCODE_SSSE3 && count >= 16) {
    encodeSsse3(bytes, count, text);
    return;
  }
#endif
  encodeScalar(bytes, count, text);
}

}  // namespace

HexEncodePath hexEncodeBestPath(void) { return detectBestPath(); }

void hexEncodeWith(HexEncodePath path, const unsigned char* bytes, int32_t count, char* text) {
  HexEncodePath best = detectBestPath();
  encodeOn(path > best ? best : path, bytes, count, text);
}

void hexEncode(const unsigned char* bytes, int32_t count, char* text) {
  encodeOn(detectBestPath(), bytes, count, text);
}

void hexEncodeOn(HexEncodePath path, const unsigned char* bytes, int32_t count, char* text) {
  encodeOn(path, bytes, count, text);
}

// Each full line is one call of the path's encoder and a CR LF; the last,
// short line the same.
int32_t hexEncodeLines(HexEncodePath path, const unsigned char* bytes, int32_t count, int32_t bytesPerLine,
                       char* text) {
  char* at = text;
  int32_t done = 0;
  if (count < 0) count = 0;
  for (; count - done >= bytesPerLine; done += bytesPerLine) {
    encodeOn(path, bytes + done, bytesPerLine, at);
    at += 2 * bytesPerLine;
    at[0] = '\r';
    at[1] = '\n';
    at += 2;
  }
  encodeOn(path, bytes + done, count - done, at);
  at += 2 * (count - done);
  at[0] = '\r';
  at[1] = '\n';
  return int32_t(at + 2 - text);
}
