#include "tests/psimage_filters/filter_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "interface/codes.h"
#include "tests/support/test_files.h"

const FilterKind FLATE_FILTER = {"FlateDecode", flateDecodeOpen, flateDecodeClose};
const FilterKind LZW_FILTER = {"LZWDecode", lzwDecodeOpen, lzwDecodeClose};
const FilterKind FAX_FILTER = {"CCITTFaxDecode", ccittFaxDecodeOpen, ccittFaxDecodeClose};
#if defined(EPS_HAVE_DCT_DECODE)
const FilterKind DCT_FILTER = {"DCTDecode", dctDecodeOpen, dctDecodeClose};
#endif

namespace {

int32_t chunkedRead(void* context, unsigned char* out, int32_t capacity) {
  ChunkedSource* source = static_cast<ChunkedSource*>(context);
  size_t count = source->data->size() - source->position;
  source->reads += 1;
  if (source->failAt >= 0 && source->position >= size_t(source->failAt)) return source->failure;
  if (source->failAt >= 0 && count > size_t(source->failAt) - source->position)
    count = size_t(source->failAt) - source->position;
  if (count > size_t(source->chunk)) count = size_t(source->chunk);
  if (count > size_t(capacity)) count = size_t(capacity);
  std::memcpy(out, source->data->data() + source->position, count);
  source->position += count;
  return int32_t(count);
}

}  // namespace

ByteSource chunkedSource(ChunkedSource* state, const std::string* data, int32_t chunk) {
  *state = ChunkedSource{data, 0, chunk, -1, ERR_FILE_READ, 0};
  return ByteSource{chunkedRead, state};
}

FilterParameters defaultParameters() {
  FilterParameters parameters = {};
  parameters.predictor = 1;
  parameters.colors = 1;
  parameters.bitsPerComponent = 8;
  parameters.columns = 1;  // PostScript's default for CCITTFaxDecode is 1728
  parameters.earlyChange = 1;
  parameters.k = 0;
  parameters.encodedByteAlign = 0;
  parameters.blackIs1 = 0;
  parameters.endOfBlock = 1;
  parameters.endOfLine = 0;
  parameters.rows = 0;
  parameters.colorTransform = -1;
  parameters.outputBudget = int64_t(1) << 30;
  return parameters;
}

Decoded decodeFrom(const FilterKind& kind, ByteSource below, const FilterParameters& parameters, int32_t capacity) {
  Decoded decoded{0, 0, 0, std::string()};
  ByteSource filter{nullptr, nullptr};
  std::vector<unsigned char> buffer(size_t(capacity) + 1, 0xEE);
  decoded.openResult = kind.open(&below, &parameters, &filter);
  if (decoded.openResult != RES_SUCCESS) {
    EXPECT_EQ(filter.read, nullptr);
    EXPECT_EQ(filter.context, nullptr);
    kind.close(&filter);
    return decoded;
  }
  for (;;) {
    int32_t count = filter.read(filter.context, buffer.data(), capacity);
    if (count <= 0) {
      decoded.result = count;
      break;
    }
    EXPECT_LE(count, capacity) << kind.name;
    EXPECT_EQ(buffer[size_t(capacity)], 0xEE) << kind.name << " wrote past the reader's buffer";
    decoded.bytes.append(reinterpret_cast<char*>(buffer.data()), size_t(count));
    if (int64_t(decoded.bytes.size()) > parameters.outputBudget) {
      ADD_FAILURE() << kind.name << " delivered more than its budget";
      break;
    }
  }
  decoded.repeated = filter.read(filter.context, buffer.data(), capacity);
  kind.close(&filter);
  EXPECT_EQ(filter.context, nullptr);
  return decoded;
}

Decoded decodeAll(const FilterKind& kind, const std::string& input, const FilterParameters& parameters, int32_t chunk,
                  int32_t capacity) {
  ChunkedSource state;
  return decodeFrom(kind, chunkedSource(&state, &input, chunk), parameters, capacity);
}

std::string readDataFile(const std::string& name) { return readBytes(std::string(FILTER_TEST_DATA) + "/" + name); }

std::string zlibCompress(const std::string& data, int level) {
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  int code = compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                       uLong(data.size()), level);
  EXPECT_EQ(code, Z_OK);
  out.resize(size);
  return out;
}

// The encoder of data/lzw_encode.py: the decoder adds each string one code
// after the encoder does, so the encoder widens its codes when its own next
// code, less one, reaches the decoder's limit.
std::string lzwCompress(const std::string& data, int earlyChange) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](int code, int width) {
    bits = (bits << width) | uint32_t(code);
    count += width;
    while (count >= 8) {
      count -= 8;
      out.push_back(char((bits >> count) & 255));
    }
  };
  auto widthFor = [&](int next) {
    int reach = next - 1 + earlyChange;
    return reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
  };
  std::map<std::pair<int, int>, int> table;  // (prefix code, byte) -> code
  int next = 258;
  int width = 9;
  int current = -1;
  put(256, width);
  for (unsigned char byte : data) {
    if (current < 0) {
      current = byte;
      continue;
    }
    auto found = table.find({current, byte});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    put(current, width);
    table[{current, byte}] = next++;
    width = widthFor(next);
    if (next == 4094) {
      put(256, width);
      table.clear();
      next = 258;
      width = 9;
    }
    current = byte;
  }
  if (current >= 0) {
    put(current, width);
    next += 1;
    width = widthFor(next);
  }
  put(257, width);
  if (count > 0) out.push_back(char((bits << (8 - count)) & 255));
  return out;
}

int32_t rowBytesOf(const FilterParameters& parameters) {
  return int32_t((int64_t(parameters.columns) * parameters.colors * parameters.bitsPerComponent + 7) / 8);
}

namespace {

uint32_t sampleAt(const std::string& row, int index, int bits) {
  int bit = index * bits;
  if (bits == 16) return uint32_t(uint8_t(row[size_t(2 * index)])) << 8 | uint8_t(row[size_t(2 * index + 1)]);
  if (bits == 8) return uint8_t(row[size_t(index)]);
  return (uint32_t(uint8_t(row[size_t(bit / 8)])) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

void setSample(std::string* row, int index, int bits, uint32_t value) {
  int bit = index * bits;
  if (bits == 16) {
    (*row)[size_t(2 * index)] = char(value >> 8);
    (*row)[size_t(2 * index + 1)] = char(value);
  } else if (bits == 8) {
    (*row)[size_t(index)] = char(value);
  } else {
    int shift = 8 - bits - bit % 8;
    uint8_t byte = uint8_t((*row)[size_t(bit / 8)]);
    byte = uint8_t((byte & ~(((1u << bits) - 1) << shift)) | (value << shift));
    (*row)[size_t(bit / 8)] = char(byte);
  }
}

}  // namespace

// TIFF 6.0, section 14: each sample less the same component of the pixel
// to its left, modulo the sample size.
std::string tiffPredict(const std::string& raw, const FilterParameters& parameters) {
  std::string out;
  size_t rowBytes = size_t(rowBytesOf(parameters));
  int bits = parameters.bitsPerComponent;
  int samples = parameters.columns * parameters.colors;
  uint32_t mask = bits == 16 ? 0xFFFFu : (1u << bits) - 1;
  for (size_t start = 0; start < raw.size(); start += rowBytes) {
    std::string row = raw.substr(start, rowBytes);
    std::string coded = row;
    int present = int(int64_t(row.size()) * 8 / bits);
    if (present > samples) present = samples;
    for (int index = parameters.colors; index < present; index++)
      setSample(&coded, index, bits, (sampleAt(row, index, bits) - sampleAt(row, index - parameters.colors, bits)) & mask);
    out += coded;
  }
  return out;
}

// PNG (ISO 15948), filter method 0: a type byte, then each byte less its
// prediction from the left (a pixel back), above and upper-left bytes.
std::string pngPredict(const std::string& raw, const FilterParameters& parameters, const std::vector<int>& pngTypes) {
  std::string out;
  size_t rowBytes = size_t(rowBytesOf(parameters));
  int pixel = (parameters.colors * parameters.bitsPerComponent + 7) / 8;
  std::string above(rowBytes, '\0');
  size_t rowIndex = 0;
  for (size_t start = 0; start < raw.size(); start += rowBytes, rowIndex++) {
    std::string row = raw.substr(start, rowBytes);
    int type = pngTypes[rowIndex % pngTypes.size()];
    out.push_back(char(type));
    for (size_t index = 0; index < row.size(); index++) {
      int left = index >= size_t(pixel) ? uint8_t(row[index - pixel]) : 0;
      int up = uint8_t(above[index]);
      int upperLeft = index >= size_t(pixel) ? uint8_t(above[index - pixel]) : 0;
      int prediction = 0;
      if (type == 1) prediction = left;
      if (type == 2) prediction = up;
      if (type == 3) prediction = (left + up) / 2;
      if (type == 4) {
        int p = left + up - upperLeft;
        int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upperLeft);
        prediction = pa <= pb && pa <= pc ? left : pb <= pc ? up : upperLeft;
      }
      out.push_back(char(uint8_t(row[index]) - prediction));
    }
    above = row;
    above.resize(rowBytes, '\0');
  }
  return out;
}

std::string testPattern(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (size_t index = 0; index < size; index++) {
    state = state * 1103515245u + 12345u;
    out[index] = (index / 64) % 3 == 0 ? char((index * 3) & 255) : char(state >> 24);
  }
  return out;
}
