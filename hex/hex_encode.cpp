// Hexadecimal encoding: a digit-pair table for the baseline, SSSE3's byte
// shuffle as a 16-entry digit table for the vector path.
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

// 16 bytes at a time: the halves of each byte become indices into the
// digit table, interleaved high half first.
__attribute__((target("ssse3"))) void encodeSsse3(const unsigned char* bytes, int32_t count, char* text) {
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i lowHalf = _mm_set1_epi8(0x0F);
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(value, 4), lowHalf));
    __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(value, lowHalf));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * i), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * i + 16), _mm_unpackhi_epi8(high, low));
  }
  encodeScalar(bytes + i, count - i, text + 2 * i);
}

bool vectorPathAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

#endif

}  // namespace

void hexEncodeWith(bool allowVector, const unsigned char* bytes, int32_t count, char* text) {
  if (count <= 0) return;
#if HEX_ENCODE_HAS_VECTOR_PATH
  if (allowVector && count >= 16 && vectorPathAvailable()) {
    encodeSsse3(bytes, count, text);
    return;
  }
#endif
  encodeScalar(bytes, count, text);
}

void hexEncode(const unsigned char* bytes, int32_t count, char* text) { hexEncodeWith(true, bytes, count, text); }
