// fltSave of host bitmaps chosen by the input, with the host's conversion
// results and kernel faults chosen too. Ten control bytes come first:
//   bytes 0-1  width (little-endian) modulo 301
//   bytes 2-3  height (little-endian, low 15 bits) modulo 301; bit 15: the
//              record's height then reads as -(height + 1)
//   byte 4     bits 0-2: depth 1, 4, 8, 24, 32 (index modulo 5);
//              bit 3: rows stored bottom-up (row order 2);
//              bit 4: a palette from the pixel bytes (1, 4 and 8 bits);
//              bit 5: the request asks for 24 bits instead of 8;
//              bits 6-7: SaveStart: the host's; the host's but answering
//              2 + (byte 5 modulo 16) on success; failing with -(byte 5)
//              without converting; the host's, then failing with -(byte 5)
//   byte 5     SaveStart's value
//   byte 6     bits 0-1: SaveGetRow: the host's; failing at call (byte 7)
//              with (byte 8, signed; 1 reads as 0); answering 2 at that
//              call; the host's (3);
//              bits 2-4: kernel fault at call 1 + (byte 9): none, write,
//              short write, allocation, open, write from that call on
//              (6 and 7: none); bits 5-7: bytes a short write still writes
//   bytes 7-9  as above
// The rest of the input gives the pixel bytes, repeated over the storage.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_cases.h"
#include "fuzz/fuzz_support.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

constexpr size_t CONTROL_BYTES = 10;
constexpr int32_t SIZE_MODULUS = 301;
const int32_t DEPTHS[5] = {1, 4, 8, 24, 32};

enum StartMode { START_HOST, START_HOST_OTHER_SUCCESS, START_FAIL_ALONE, START_HOST_THEN_FAIL };
enum RowMode { ROW_HOST, ROW_FAIL_AT, ROW_TWO_AT, ROW_HOST_TOO };
enum FaultKind { FAULT_NONE, FAULT_WRITE, FAULT_SHORT_WRITE, FAULT_ALLOCATE, FAULT_OPEN, FAULT_WRITE_ON };

// The conversion's choices and what the writer did with the conversion.
struct SaveScript {
  int startMode;
  int32_t startValue;   // SaveStart's answer in the modes that replace it
  int rowMode;
  int32_t rowCall;      // 1-based call of SaveGetRow that answers otherwise
  int32_t rowValue;
  int32_t startCalls;
  int32_t endCalls;
  int32_t rowCalls;
  int32_t startResult;  // what SaveStart answered
  int32_t rowResult;    // what the latest SaveGetRow answered
};

// SaveEnd has no pass-through value, so the script of the running save
// is found here.
thread_local SaveScript* currentScript = nullptr;

// The host's SaveStart, or a stand-in for it, answering as the script
// says; counts the call and keeps the answer.
int32_t FLT_CALL scriptedSaveStart(void* bitmap, void** descriptor, int32_t bitsPerPixel, int32_t* flags,
                                   void** rowData, int32_t one, int32_t passFirst, int32_t passSecond,
                                   int32_t* state) {
  SaveScript* script = currentScript;
  int32_t result = 0;
  script->startCalls++;
  if (script->startMode == START_FAIL_ALONE) {
    result = script->startValue;
  } else {
    result = hostSaveStart(bitmap, descriptor, bitsPerPixel, flags, rowData, one, passFirst, passSecond, state);
    if (result >= 1 && script->startMode == START_HOST_OTHER_SUCCESS) result = script->startValue;
    if (script->startMode == START_HOST_THEN_FAIL) result = script->startValue;
  }
  script->startResult = result;
  return result;
}

// The host's SaveGetRow, its answer replaced at the scripted call.
int32_t FLT_CALL scriptedSaveGetRow(void* bitmap, void* descriptor, void* rowData, int32_t rowIndex, int32_t one,
                                    int32_t flags, int32_t passFirst, int32_t passSecond, int32_t state) {
  SaveScript* script = currentScript;
  int32_t result = hostSaveGetRow(bitmap, descriptor, rowData, rowIndex, one, flags, passFirst, passSecond, state);
  script->rowCalls++;
  if (script->rowCalls == script->rowCall && script->rowMode == ROW_FAIL_AT) result = script->rowValue;
  if (script->rowCalls == script->rowCall && script->rowMode == ROW_TWO_AT) result = 2;
  script->rowResult = result;
  return result;
}

// The host's SaveEnd, counted: it must follow every SaveStart once.
int32_t FLT_CALL scriptedSaveEnd(void* bitmap, void** descriptor, int32_t* flags, void** rowData, int32_t* state) {
  currentScript->endCalls++;
  return hostSaveEnd(bitmap, descriptor, flags, rowData, state);
}

// Makes the source bitmap and fills its storage (and palette) from the
// pixel bytes of the input.
void buildSource(unsigned char* bitmap, int32_t width, int32_t height, int32_t depth, bool bottomUp,
                 bool withPalette, const uint8_t* pixels, size_t pixelCount) {
  hostBitmapClear(bitmap);
  hostBitmapCreate(bitmap, width, height, depth);
  unsigned char* storage = recordGetPointer<unsigned char*>(bitmap, BitmapField::pixels);
  int32_t storageBytes = recordGet32(bitmap, BitmapField::pixelBytes);
  if (storage != nullptr && pixelCount > 0) {
    for (int32_t index = 0; index < storageBytes; index++) storage[index] = pixels[size_t(index) % pixelCount];
  }
  if (withPalette && depth <= 8 && pixelCount > 0) {
    int32_t count = 1 << depth;
    std::vector<unsigned char> entries(size_t(count) * 4);
    for (size_t index = 0; index < entries.size(); index++) entries[index] = pixels[(index * 7 + 3) % pixelCount];
    hostBitmapSetPalette(bitmap, entries.data(), count);
  }
  if (bottomUp) recordSet32(bitmap, BitmapField::rowOrder, ROW_ORDER_BOTTOM_UP);
}

// The grey rows the host's conversion makes of the bitmap, top image row
// first: what a file written from it must load back as.
std::vector<std::string> expectedGreyRows(unsigned char* bitmap, int32_t width, int32_t height, bool bottomUp) {
  std::vector<std::string> rows;
  void* descriptor = nullptr;
  void* rowData = nullptr;
  int32_t flags = 0;
  int32_t state = 0;
  if (hostSaveStart(bitmap, &descriptor, 8, &flags, &rowData, 1, 0, 0, &state) >= 1) {
    for (int32_t row = 0; row < height; row++) {
      int32_t storageRow = bottomUp ? height - 1 - row : row;
      if (hostSaveGetRow(bitmap, descriptor, rowData, storageRow, 1, flags, 0, 0, state) != 1) break;
      rows.emplace_back(static_cast<const char*>(rowData), size_t(width));
    }
  }
  hostSaveEnd(bitmap, &descriptor, &flags, &rowData, &state);
  return rows;
}

// What a load of the written file delivered, against the expected rows.
struct RoundTrip {
  const std::vector<std::string>* expected;
  int32_t rows;
  bool differs;
};

// Compares each loaded row with the expected grey row.
int32_t compareRow(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                   int32_t flags) {
  RoundTrip* trip = static_cast<RoundTrip*>(context);
  const std::vector<std::string>& expected = *trip->expected;
  if (rowIndex < 0 || size_t(rowIndex) >= expected.size() ||
      std::memcmp(row, expected[size_t(rowIndex)].data(), expected[size_t(rowIndex)].size()) != 0)
    trip->differs = true;
  trip->rows++;
  return 1;
}

// Loads the written file back through the module: it must be recognised
// with the bitmap's size at 8 bits and give the host's grey rows.
int checkRoundTrip(const std::string& path, int32_t width, int32_t height, const std::vector<std::string>& expected) {
  int outcome = FUZZ_CLEAN;
  unsigned char loaded[BITMAP_RECORD_SIZE];
  RoundTrip trip = {&expected, 0, false};
  HostLoadOptions options = {0, 0, compareRow, &trip};
  int32_t result;
  hostBitmapClear(loaded);
  result = hostLoad(fuzzLinkedModule(), path.c_str(), loaded, &options);
  if (result != RES_SUCCESS) {
    outcome = fuzzReport("a written %d x %d file loads back with %d", int(width), int(height), int(result));
  } else if (recordGet32(loaded, BitmapField::width) != width || recordGet32(loaded, BitmapField::height) != height ||
             recordGet32(loaded, BitmapField::bitsPerPixel) != 8) {
    outcome = fuzzReport("a written %d x %d file loads back as %d x %d x %d", int(width), int(height),
                         int(recordGet32(loaded, BitmapField::width)), int(recordGet32(loaded, BitmapField::height)),
                         int(recordGet32(loaded, BitmapField::bitsPerPixel)));
  } else if (trip.rows != height || trip.differs) {
    outcome = fuzzReport("a written %d x %d file loads back with other rows", int(width), int(height));
  }
  hostBitmapRelease(loaded);
  return outcome;
}

// Arms the kernel fault of byte 6.
void armFault(int kind, int32_t nth, int32_t shortCount) {
  switch (kind) {
    case FAULT_WRITE:
      KernelTestSetFault(KERNEL_TEST_WRITE, nth, 0, -1);
      break;
    case FAULT_SHORT_WRITE:
      KernelTestSetFault(KERNEL_TEST_WRITE, nth, 0, shortCount);
      break;
    case FAULT_ALLOCATE:
      KernelTestSetFault(KERNEL_TEST_ALLOCATE, nth, 0, -1);
      break;
    case FAULT_OPEN:
      KernelTestSetFault(KERNEL_TEST_OPEN, nth, 0, -1);
      break;
    case FAULT_WRITE_ON:
      KernelTestSetFault(KERNEL_TEST_WRITE, nth, 1, -1);
      break;
    default:
      break;
  }
}

// Checks the result and the conversion calls against what the script
// made the host answer.
int checkSave(int32_t result, const SaveScript& script, bool otherDepth, int32_t height, int32_t flags,
              bool fileExists) {
  if (otherDepth) {
    if (result != ERR_BITS_PER_PIXEL) return fuzzReport("a 24-bit request gave %d", int(result));
    if (script.startCalls != 0 || script.endCalls != 0) return fuzzReport("a 24-bit request started a conversion");
    if (flags != 0) return fuzzReport("a 24-bit request changed the flags");
    if (fileExists) return fuzzReport("a 24-bit request created the file");
    return FUZZ_CLEAN;
  }
  if (script.startCalls != 1 || script.endCalls != 1)
    return fuzzReport("SaveStart called %d times, SaveEnd %d times", int(script.startCalls), int(script.endCalls));
  if ((flags & SAVE_FLAG_WRITER) == 0) return fuzzReport("the flags lack bit 0x800");
  if (script.startResult < 1) {
    if (result != script.startResult) return fuzzReport("SaveStart failed with %d, fltSave gave %d",
                                                        int(script.startResult), int(result));
    if (fileExists) return fuzzReport("the file was created after SaveStart failed");
    return FUZZ_CLEAN;
  }
  if (script.rowResult != 1 && script.rowCalls > 0) {
    if (result != script.rowResult) return fuzzReport("SaveGetRow failed with %d, fltSave gave %d",
                                                      int(script.rowResult), int(result));
    return FUZZ_CLEAN;
  }
  if (script.rowCalls > height) return fuzzReport("%d rows asked of a bitmap %d high", int(script.rowCalls), int(height));
  if (result == RES_SUCCESS || result == ERR_FILE_WRITE || result == ERR_FILE_CREATE || result == ERR_NO_MEMORY)
    return FUZZ_CLEAN;
  if (height == 0 && result == script.startResult) return FUZZ_CLEAN;
  return fuzzReport("fltSave gave %d", int(result));
}

// A bitmap whose height reads as negative has rows the writer's loop
// could never finish: it must be refused before any conversion starts.
int checkRefusedHeight(int32_t result, const SaveScript& script, int32_t flags, bool fileExists) {
  if (result != ERR_FORMAT) return fuzzReport("a negative height gave %d", int(result));
  if (script.startCalls != 0 || script.endCalls != 0) return fuzzReport("a negative height started a conversion");
  if (fileExists) return fuzzReport("a negative height created the file");
  return FUZZ_CLEAN;
}

}  // namespace

// Saves the input's bitmap through the module's fltSave with the scripted
// conversion and fault, checks result, calls and file against the script,
// and loads a fully written file back.
int fuzzSaveCase(const uint8_t* data, size_t size) {
  int outcome = FUZZ_CLEAN;
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[SAVE_REQUEST_SIZE];
  SaveScript script = {};
  std::string path = fuzzScratchPath("save.eps");
  std::vector<std::string> expected;
  int32_t width, height, depth, result;
  bool bottomUp, otherDepth, negativeHeight, faulted;

  if (size < CONTROL_BYTES) return FUZZ_CLEAN;
  width = int32_t((data[0] | (data[1] << 8)) % SIZE_MODULUS);
  height = int32_t((data[2] | ((data[3] & 0x7F) << 8)) % SIZE_MODULUS);
  negativeHeight = (data[3] & 0x80) != 0;
  depth = DEPTHS[(data[4] & 7) % 5];
  bottomUp = (data[4] & 8) != 0;
  otherDepth = (data[4] & 32) != 0;
  script.startMode = data[4] >> 6;
  script.startValue = script.startMode == START_HOST_OTHER_SUCCESS ? 2 + (data[5] & 15) : -int32_t(data[5]);
  script.rowMode = data[6] & 3;
  script.rowCall = data[7];
  script.rowValue = int8_t(data[8]) == 1 ? 0 : int8_t(data[8]);
  script.rowResult = 1;

  buildSource(bitmap, width, height, depth, bottomUp, (data[4] & 16) != 0, data + CONTROL_BYTES, size - CONTROL_BYTES);
  expected = expectedGreyRows(bitmap, width, height, bottomUp);
  if (negativeHeight) recordSet32(bitmap, BitmapField::height, -height - 1);
  hostBuildSaveRequest(request, path.c_str(), bitmap, otherDepth ? 24 : 8);
  recordSetPointer<SaveStartFunction>(request, SaveRequestField::saveStart, scriptedSaveStart);
  recordSetPointer<SaveGetRowFunction>(request, SaveRequestField::saveGetRow, scriptedSaveGetRow);
  recordSetPointer<SaveEndFunction>(request, SaveRequestField::saveEnd, scriptedSaveEnd);
  unlink(path.c_str());

  currentScript = &script;
  armFault((data[6] >> 2) & 7, 1 + int32_t(data[9]), data[6] >> 5);
  result = fuzzLinkedModule()->save(request);
  faulted = KernelTestFaultsInjected() > 0;
  KernelTestClearFaults();
  currentScript = nullptr;

  if (negativeHeight && !otherDepth) {
    outcome = checkRefusedHeight(result, script, recordGet32(request, SaveRequestField::flags),
                                 access(path.c_str(), F_OK) == 0);
    recordSet32(bitmap, BitmapField::height, height);
  } else {
    outcome = checkSave(result, script, otherDepth, height, recordGet32(request, SaveRequestField::flags),
                        access(path.c_str(), F_OK) == 0);
  }
  if (outcome == FUZZ_CLEAN && result == RES_SUCCESS && !faulted && width > 0 && height > 0 &&
      script.rowCalls == height)
    outcome = checkRoundTrip(path, width, height, expected);

  hostBitmapRelease(bitmap);
  if (fuzzKernelAfterInput() != FUZZ_CLEAN) outcome = FUZZ_FINDING;
  return outcome;
}
