// The decode filters of psimage/filters on any data. Eight leading control
// bytes choose the parameters (predictor, colors, bits, columns,
// EarlyChange or ColorTransform), how the source below splits its data, the
// reader's buffer size, the output budget, the memory of the account the
// filter charges (none, or a limit) and an allocation fault; the rest is
// the compressed data. Every byte charged must be credited back at close. The reader takes its first bytes with the
// buffer size chosen, then reads on in blocks of the evaluator's size (a
// filter stream's buffer), as the evaluator does: a budget of 16 MiB read
// two bytes a call would time out where the evaluator cannot. Each input must open with a result from the
// filter's table, deliver no more than each buffer and the budget allow,
// end with 0 or a failure from the table and answer the same again, and
// leave nothing allocated.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_cases.h"
#include "fuzz/fuzz_support.h"
#include "interface/codes.h"
#include "psimage/filters/decode_filters.h"
#include "psimage/ps_stream.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

constexpr size_t CONTROL_BYTES = 8;
// Bytes read with the buffer size the input chose before the reads go on
// in the evaluator's blocks.
constexpr int64_t SMALL_READS_LIMIT = 64 * 1024;
// The memory of the account a filter charges: 0 for no account.
constexpr int64_t MEMORY_LIMITS[] = {0, 1 << 20, 64 * 1024, 8 * 1024};

typedef int32_t (*FilterOpen)(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded);
typedef void (*FilterClose)(ByteSource* decoded);

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t position;
  int32_t chunk;
};

int32_t memoryRead(void* context, unsigned char* out, int32_t capacity) {
  MemorySource* source = static_cast<MemorySource*>(context);
  size_t count = source->size - source->position;
  if (count > size_t(source->chunk)) count = size_t(source->chunk);
  if (count > size_t(capacity)) count = size_t(capacity);
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
  return int32_t(count);
}

FilterParameters parametersFrom(const uint8_t* control) {
  static const int32_t PREDICTORS[] = {1, 1, 2, 10, 11, 12, 13, 14, 15, 3};
  static const int32_t DEPTHS[] = {8, 1, 2, 4, 16, 3};
  static const int64_t BUDGETS[] = {int64_t(1) << 24, 0, 1, 100, 4096, int64_t(1) << 20, int64_t(1) << 40};
  FilterParameters parameters;
  std::memset(&parameters, 0, sizeof parameters);
  parameters.predictor = PREDICTORS[control[0] % 10];
  parameters.colors = control[1] == 255 ? 33 : 1 + control[1] % 8;
  parameters.bitsPerComponent = DEPTHS[control[2] % 6];
  parameters.columns = control[3] == 255 ? 0x7FFFFFFF : 1 + (int32_t(control[3]) << 8 | control[4]) % 5000;
  parameters.earlyChange = control[7] & 1;
  parameters.colorTransform = int32_t(control[7] >> 1) % 3 - 1;
  parameters.outputBudget = BUDGETS[control[6] % 7];
  parameters.k = int32_t(control[0] % 11) - 3;
  parameters.encodedByteAlign = control[1] & 1;
  parameters.blackIs1 = (control[1] >> 1) & 1;
  parameters.endOfBlock = ((control[1] >> 2) & 1) == 0;
  parameters.endOfLine = (control[1] >> 3) & 1;
  parameters.rows = control[2] < 128 ? 0 : control[2] - 127;
  return parameters;
}

int runFilterCase(const char* name, FilterOpen open, FilterClose close, const uint8_t* data, size_t size) {
  static const int32_t CHUNKS[] = {4096, 1, 2, 3, 7, 64, 1000, 4096};
  static const int32_t CAPACITIES[] = {4096, 1, 5, 333, 65536, 4096, 17, 2};
  int outcome = FUZZ_CLEAN;
  FilterParameters parameters;
  MemorySource source;
  ByteSource below;
  ByteSource decoded{nullptr, nullptr};
  PsBudget account{};
  int32_t capacity;
  int32_t result = 0;
  int64_t delivered = 0;
  std::vector<unsigned char> buffer;
  if (size < CONTROL_BYTES) goto cleanup;
  parameters = parametersFrom(data);
  source = MemorySource{data + CONTROL_BYTES, size - CONTROL_BYTES, 0, CHUNKS[data[5] & 7]};
  below = ByteSource{memoryRead, &source};
  capacity = CAPACITIES[(data[5] >> 3) & 7];
  buffer.assign(size_t(capacity) + 1, 0xEE);
  account.memoryLimit = MEMORY_LIMITS[data[6] / 7 % 4];
  if (account.memoryLimit > 0) parameters.account = &account;
  if (data[7] & 0x80) KernelTestSetFault(KERNEL_TEST_ALLOCATE, 1 + (data[7] >> 3) % 6, data[7] & 0x40, -1);

  result = open(&below, &parameters, &decoded);
  if (result != RES_SUCCESS) {
    if (result != ERR_FORMAT && result != ERR_NO_MEMORY) outcome = fuzzReport("%s open returned %d", name, int(result));
    if (decoded.read != nullptr || decoded.context != nullptr) outcome = fuzzReport("%s failed open left a filter", name);
    goto cleanup;
  }
  for (;;) {
    if (delivered >= SMALL_READS_LIMIT && capacity < PS_FILTER_BUFFER_SIZE) {
      capacity = PS_FILTER_BUFFER_SIZE;
      buffer.assign(size_t(capacity) + 1, 0xEE);
    }
    result = decoded.read(decoded.context, buffer.data(), capacity);
    if (result <= 0) break;
    delivered += result;
    if (result > capacity || buffer[size_t(capacity)] != 0xEE) {
      outcome = fuzzReport("%s delivered past the reader's buffer", name);
      break;
    }
    if (delivered > parameters.outputBudget) {
      outcome = fuzzReport("%s delivered more than its budget", name);
      break;
    }
  }
  if (outcome == FUZZ_CLEAN) {
    if (result != 0 && result != ERR_FORMAT && result != ERR_NO_MEMORY) {
      outcome = fuzzReport("%s read returned %d", name, int(result));
    } else if (decoded.read(decoded.context, buffer.data(), capacity) != result) {
      outcome = fuzzReport("%s answered differently after its end", name);
    }
  }

cleanup:
  close(&decoded);
  if (decoded.read != nullptr || decoded.context != nullptr) outcome = fuzzReport("%s close left the filter", name);
  if (account.memoryHeld != 0)
    outcome = fuzzReport("%s left %lld bytes charged to its account", name, (long long)account.memoryHeld);
  if (fuzzKernelAfterInput() != FUZZ_CLEAN) outcome = FUZZ_FINDING;
  return outcome;
}

}  // namespace

int fuzzFlateDecodeCase(const uint8_t* data, size_t size) {
  return runFilterCase("FlateDecode", flateDecodeOpen, flateDecodeClose, data, size);
}

int fuzzLzwDecodeCase(const uint8_t* data, size_t size) {
  return runFilterCase("LZWDecode", lzwDecodeOpen, lzwDecodeClose, data, size);
}

// CCITTFaxDecode reads its own parameters from the control bytes: K from
// byte 0, the flags from byte 1's bits, Columns as for the predictors, Rows
// from byte 2.
int fuzzCcittFaxDecodeCase(const uint8_t* data, size_t size) {
  return runFilterCase("CCITTFaxDecode", ccittFaxDecodeOpen, ccittFaxDecodeClose, data, size);
}

#if defined(EPS_HAVE_DCT_DECODE)
int fuzzDctDecodeCase(const uint8_t* data, size_t size) {
  return runFilterCase("DCTDecode", dctDecodeOpen, dctDecodeClose, data, size);
}
#endif
