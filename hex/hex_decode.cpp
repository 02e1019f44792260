// Hexadecimal decoding with a scalar baseline and vector paths.
//
// The vector paths classify a block of 16 (SSE2, SSSE3) or 32 (AVX2) input
// bytes at once. A block of digits only becomes 8 or 16 bytes in one step.
// A block with another byte in it (the line end after every 120 digits of
// a writer's file) gives the bytes of its leading pairs of digits, and the
// scalar code then takes over just long enough to skip the run of other
// bytes and any odd digit before it, so that the next block again starts
// at the high half of a byte.
#include "hex/hex_decode.h"

#include <cstring>

#include "hex/characters.h"

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define HEX_DECODE_HAS_VECTOR_PATHS 1
#include <immintrin.h>
#else
#define HEX_DECODE_HAS_VECTOR_PATHS 0
#endif

namespace {

// A byte that yields no digit, in the shared character table.
constexpr unsigned char HEX_SKIP = HEX_NOT_A_DIGIT;

// Where a decoding stands: the unread input, the unfilled output and the
// carried high half.
struct HexCursor {
  const unsigned char* in;
  const unsigned char* inEnd;
  unsigned char* out;
  unsigned char* outEnd;
  int32_t pending;  // 0-15, or HEX_NO_PENDING_DIGIT
};

// The scalar decoder: one table look-up per byte, two bytes at a time
// while both are digits (HEX_SKIP has its high bits set, digits do not).
// Runs until the output is full or the input used up; with `untilAligned`
// it also stops at the first digit that starts a new byte after the first
// byte it took, which is where a vector path can go on.
void decodeScalar(HexCursor* cursor, bool untilAligned) {
  const unsigned char* in = cursor->in;
  const unsigned char* const inEnd = cursor->inEnd;
  unsigned char* out = cursor->out;
  unsigned char* const outEnd = cursor->outEnd;
  const unsigned char* const start = cursor->in;
  int32_t pending = cursor->pending;

  while (in < inEnd && out < outEnd) {
    if (pending < 0) {
      if (untilAligned && in != start && CHARACTERS.hexValue[in[0]] != HEX_SKIP) break;
      if (inEnd - in >= 2) {
        unsigned high = CHARACTERS.hexValue[in[0]];
        unsigned low = CHARACTERS.hexValue[in[1]];
        if (((high | low) & 0xF0) == 0) {
          *out++ = (unsigned char)((high << 4) | low);
          in += 2;
          continue;
        }
      }
    }
    unsigned digit = CHARACTERS.hexValue[*in++];
    if (digit == HEX_SKIP) {
      continue;
    } else if (pending < 0) {
      pending = int32_t(digit);
    } else {
      *out++ = (unsigned char)((unsigned(pending) << 4) | digit);
      pending = HEX_NO_PENDING_DIGIT;
    }
  }
  cursor->in = in;
  cursor->out = out;
  cursor->pending = pending;
}

#if HEX_DECODE_HAS_VECTOR_PATHS

// The number of leading digits of a block whose digit mask (bit i set:
// byte i is a digit) is not all ones.
inline int leadingDigits(uint32_t digitMask) { return __builtin_ctz(~digitMask); }

// Classifies 16 bytes: the digit values (0 for other bytes) and the mask of
// digits. Signed comparisons keep bytes from 0x80 up out of every range.
__attribute__((target("sse2"))) inline __m128i classify16(__m128i text, uint32_t* digitMask) {
  __m128i lower = _mm_or_si128(text, _mm_set1_epi8(0x20));
  __m128i isDecimal = _mm_and_si128(_mm_cmpgt_epi8(text, _mm_set1_epi8('0' - 1)),
                                    _mm_cmplt_epi8(text, _mm_set1_epi8('9' + 1)));
  __m128i isLetter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                   _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
  __m128i decimalValue = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  __m128i letterValue = _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10));
  *digitMask = uint32_t(_mm_movemask_epi8(_mm_or_si128(isDecimal, isLetter)));
  return _mm_or_si128(_mm_and_si128(isDecimal, decimalValue), _mm_and_si128(isLetter, letterValue));
}

// Packs 16 digit values into 8 bytes with SSE2 shifts: in each 16-bit lane
// the high half sits in the low byte, the low half in the high byte.
__attribute__((target("sse2"))) inline __m128i packPairsSse2(__m128i digits) {
  __m128i pairs = _mm_or_si128(_mm_slli_epi16(digits, 4), _mm_srli_epi16(digits, 8));
  pairs = _mm_and_si128(pairs, _mm_set1_epi16(0x00FF));
  return _mm_packus_epi16(pairs, pairs);
}

// The same with SSSE3's multiply-add: high * 16 + low in each lane.
__attribute__((target("ssse3"))) inline __m128i packPairsSsse3(__m128i digits) {
  __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x0110));
  return _mm_packus_epi16(pairs, pairs);
}

// Stores the bytes of the leading `digitCount` (even) digits of a block
// whose 8 bytes are in the low half of `bytes`.
__attribute__((target("sse2"))) inline void storeLeadingBytes(__m128i bytes, int digitCount, unsigned char* out) {
  unsigned char block[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), bytes);
  std::memcpy(out, block, size_t(digitCount / 2));
}

// The SSE2 path is compiled for SSE2 alone, so it runs where SSSE3 is
// missing.
__attribute__((target("sse2"))) void decodeSse2(HexCursor* cursor) {
  while (cursor->in < cursor->inEnd && cursor->out < cursor->outEnd) {
    if (cursor->pending < 0 && cursor->inEnd - cursor->in >= 16 && cursor->outEnd - cursor->out >= 8) {
      uint32_t digitMask = 0;
      __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor->in));
      __m128i bytes = packPairsSse2(classify16(text, &digitMask));
      if (digitMask == 0xFFFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cursor->out), bytes);
        cursor->in += 16;
        cursor->out += 8;
        continue;
      }
      int taken = leadingDigits(digitMask) & ~1;
      storeLeadingBytes(bytes, taken, cursor->out);
      cursor->in += taken;
      cursor->out += taken / 2;
    }
    decodeScalar(cursor, true);
  }
}

__attribute__((target("ssse3"))) void decodeSsse3(HexCursor* cursor) {
  while (cursor->in < cursor->inEnd && cursor->out < cursor->outEnd) {
    if (cursor->pending < 0 && cursor->inEnd - cursor->in >= 16 && cursor->outEnd - cursor->out >= 8) {
      uint32_t digitMask = 0;
      __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor->in));
      __m128i bytes = packPairsSsse3(classify16(text, &digitMask));
      if (digitMask == 0xFFFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cursor->out), bytes);
        cursor->in += 16;
        cursor->out += 8;
        continue;
      }
      int taken = leadingDigits(digitMask) & ~1;
      storeLeadingBytes(bytes, taken, cursor->out);
      cursor->in += taken;
      cursor->out += taken / 2;
    }
    decodeScalar(cursor, true);
  }
}

// 32 bytes at a time. The lane-wise pack leaves the 16 bytes in the
// quarters 0 and 2, which one permutation brings together.
__attribute__((target("avx2"))) void decodeAvx2(HexCursor* cursor) {
  const __m256i caseBit = _mm256_set1_epi8(0x20);
  const __m256i belowZero = _mm256_set1_epi8('0' - 1);
  const __m256i aboveNine = _mm256_set1_epi8('9' + 1);
  const __m256i belowA = _mm256_set1_epi8('a' - 1);
  const __m256i aboveF = _mm256_set1_epi8('f' + 1);
  const __m256i zero = _mm256_set1_epi8('0');
  const __m256i letterBase = _mm256_set1_epi8('a' - 10);
  const __m256i weights = _mm256_set1_epi16(0x0110);
  while (cursor->in < cursor->inEnd && cursor->out < cursor->outEnd) {
    if (cursor->pending < 0 && cursor->inEnd - cursor->in >= 32 && cursor->outEnd - cursor->out >= 16) {
      __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cursor->in));
      __m256i lower = _mm256_or_si256(text, caseBit);
      __m256i isDecimal = _mm256_and_si256(_mm256_cmpgt_epi8(text, belowZero), _mm256_cmpgt_epi8(aboveNine, text));
      __m256i isLetter = _mm256_and_si256(_mm256_cmpgt_epi8(lower, belowA), _mm256_cmpgt_epi8(aboveF, lower));
      __m256i digits = _mm256_or_si256(_mm256_and_si256(isDecimal, _mm256_sub_epi8(text, zero)),
                                       _mm256_and_si256(isLetter, _mm256_sub_epi8(lower, letterBase)));
      uint32_t digitMask = uint32_t(_mm256_movemask_epi8(_mm256_or_si256(isDecimal, isLetter)));
      __m256i pairs = _mm256_maddubs_epi16(digits, weights);
      __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0x08);
      __m128i bytes = _mm256_castsi256_si128(packed);
      if (digitMask == 0xFFFFFFFFu) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor->out), bytes);
        cursor->in += 32;
        cursor->out += 16;
        continue;
      }
      int taken = leadingDigits(digitMask) & ~1;
      unsigned char block[16];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(block), bytes);
      std::memcpy(cursor->out, block, size_t(taken / 2));
      cursor->in += taken;
      cursor->out += taken / 2;
    }
    decodeScalar(cursor, true);
  }
}

// The processor's best path, asked once per call: the feature bits are
// read from libgcc's table, which its constructor (or the first
// __builtin_cpu_init) fills.
HexDecodePath detectBestPath() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return HEX_PATH_AVX2;
  if (__builtin_cpu_supports("ssse3")) return HEX_PATH_SSSE3;
  if (__builtin_cpu_supports("sse2")) return HEX_PATH_SSE2;
  return HEX_PATH_SCALAR;
}

#else

HexDecodePath detectBestPath() { return HEX_PATH_SCALAR; }

#endif

}  // namespace

HexDecodePath hexBestPath() { return detectBestPath(); }

// A path above the best one is lowered to it, so no instruction the
// processor lacks is ever run.
HexDecodeProgress hexDecodeWith(HexDecodePath path, const unsigned char* input, int32_t inputCount,
                                unsigned char* output, int32_t outputCount, int32_t* pendingDigit) {
  HexDecodeProgress progress = {0, 0};
  HexCursor cursor;
  HexDecodePath best = detectBestPath();
  if (path > best) path = best;
  if (inputCount < 0 || input == nullptr) inputCount = 0;
  if (outputCount < 0 || output == nullptr) outputCount = 0;
  cursor.in = input;
  cursor.inEnd = input + inputCount;
  cursor.out = output;
  cursor.outEnd = output + outputCount;
  cursor.pending = *pendingDigit >= 0 && *pendingDigit <= 15 ? *pendingDigit : HEX_NO_PENDING_DIGIT;
  if (inputCount > 0 && outputCount > 0) {
    switch (path) {
#if HEX_DECODE_HAS_VECTOR_PATHS
      case HEX_PATH_AVX2:
        decodeAvx2(&cursor);
        break;
      case HEX_PATH_SSSE3:
        decodeSsse3(&cursor);
        break;
      case HEX_PATH_SSE2:
        decodeSse2(&cursor);
        break;
#endif
      default:
        decodeScalar(&cursor, false);
        break;
    }
  }
  progress.consumed = int32_t(cursor.in - input);
  progress.produced = int32_t(cursor.out - output);
  *pendingDigit = cursor.pending;
  return progress;
}

HexDecodeProgress hexDecode(const unsigned char* input, int32_t inputCount, unsigned char* output,
                            int32_t outputCount, int32_t* pendingDigit) {
  return hexDecodeWith(HEX_PATH_AVX2, input, inputCount, output, outputCount, pendingDigit);
}
