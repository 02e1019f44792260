// fltLoad on any file through the host stand-in and the shared module
// (siblings loaded, so a DOS EPS file goes to its preview), with the
// host's choices and kernel faults taken from four leading control bytes:
//   byte 0  read buffer size - 1 (LoadRequest offset 52: 1 to 255 bytes;
//           255 asks for -1, a size the loader must not take)
//   byte 1  bit 0: the bitmap comes prepared (flags bit 0, own storage);
//           bit 1: a palette count of 300 stands in the bitmap;
//           bits 2-3: order setting 0, 1, 2 or 7;
//           bits 4-6: kernel fault: none, allocation, open, read, short
//           read, seek (6 and 7: none);
//           bit 7: the RowCallback acts on row (byte 2): it refuses the
//           row with -77, or (byte 3 bit 7) calls the module again from
//           inside the load, probing and loading the same file, and goes on
//   byte 2  prepared bitmap width - 1 (height 1 + low 4 bits); that row
//   byte 3  fault: call 1 + low 6 bits; bit 6 persistent (short read: the
//           bytes a short read still delivers, 0 or 1); bit 7 see above
// The rest of the input is the file.
#include <cstring>

#include "fuzz/fuzz_cases.h"
#include "fuzz/fuzz_support.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

constexpr size_t CONTROL_BYTES = 4;
constexpr int32_t REFUSAL_VALUE = -77;
constexpr int32_t PRESET_PALETTE_COUNT = 300;
const int32_t ORDER_SETTINGS[4] = {0, 1, 2, 7};

// Fault kinds of byte 1, bits 4-6.
enum FaultKind { FAULT_NONE, FAULT_ALLOCATE, FAULT_OPEN, FAULT_READ, FAULT_SHORT_READ, FAULT_SEEK };

// What the RowCallback saw, checked row by row, and what it does on the
// chosen row.
struct RowLog {
  int32_t rows;              // rows seen
  int32_t actionRow;         // -1: none
  bool callsBack;            // on that row: call the module again, else refuse
  bool lastSeen;             // a row with ROW_FLAG_LAST came
  int finding;               // FUZZ_FINDING once a row broke the rules
  const HostFilter* module;  // for the calls from inside the load
  const char* path;
};

// A host that calls the module again from inside a RowCallback: probes
// and loads the same file into a bitmap of its own. The results are the
// module's to choose; what it takes must be released as always.
void callModuleAgain(const RowLog* log) {
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  HostLoadOptions options = {0, 1, nullptr, nullptr};
  std::memset(imageInfo, 0, sizeof imageInfo);
  hostProbe(log->module, log->path, imageInfo);
  hostBitmapClear(bitmap);
  hostLoad(log->module, log->path, bitmap, &options);
  hostBitmapRelease(bitmap);
}

// Checks each row's index and flags: rows come in order from 0, the first
// row alone has ROW_FLAG_FIRST, bits 1 and 2 are always set, nothing
// follows the row marked last.
int32_t checkRow(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                 int32_t flags) {
  RowLog* log = static_cast<RowLog*>(context);
  if (rowIndex != log->rows || (flags & ROW_FLAGS_ALWAYS) != ROW_FLAGS_ALWAYS ||
      ((flags & ROW_FLAG_FIRST) != 0) != (rowIndex == 0) || log->lastSeen) {
    log->finding = fuzzReport("row %d came with flags %d after %d rows", int(rowIndex), int(flags), int(log->rows));
  }
  log->rows++;
  if (flags & ROW_FLAG_LAST) log->lastSeen = true;
  if (rowIndex != log->actionRow) return 1;
  if (!log->callsBack) return REFUSAL_VALUE;
  callModuleAgain(log);
  return 1;
}

// Arms the fault the control bytes ask for.
void armFault(int kind, uint8_t faultByte) {
  int32_t nth = 1 + (faultByte & 0x3F);
  int32_t persistent = (faultByte & 0x40) ? 1 : 0;
  switch (kind) {
    case FAULT_ALLOCATE:
      KernelTestSetFault(KERNEL_TEST_ALLOCATE, nth, persistent, -1);
      break;
    case FAULT_OPEN:
      KernelTestSetFault(KERNEL_TEST_OPEN, nth, persistent, -1);
      break;
    case FAULT_READ:
      KernelTestSetFault(KERNEL_TEST_READ, nth, persistent, -1);
      break;
    case FAULT_SHORT_READ:
      KernelTestSetFault(KERNEL_TEST_READ, nth, 0, (faultByte >> 6) & 1);
      break;
    case FAULT_SEEK:
      KernelTestSetFault(KERNEL_TEST_SEEK, nth, persistent, -1);
      break;
    default:
      break;
  }
}

// True for the results fltLoad may give here.
bool isLoadResult(int32_t result) {
  return result == RES_SUCCESS || result == ERR_FORMAT || result == ERR_FILE_OPEN || result == ERR_NO_MEMORY ||
         result == ERR_FILE_READ || result == HOST_ERR_ROW_REFUSED || result == REFUSAL_VALUE;
}

}  // namespace

// Loads the file part of the input into a fresh host bitmap (or a
// prepared one), then releases the bitmap. A successful load of a bitmap
// the loader set up itself must have delivered every row, and the
// kernel's own hooks must be in force afterwards.
int fuzzRasterLoadCase(const uint8_t* data, size_t size) {
  int outcome = FUZZ_CLEAN;
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  std::string path = fuzzScratchPath("load.eps");
  RowLog log = {0, -1, false, false, FUZZ_CLEAN, nullptr, path.c_str()};
  HostLoadOptions options = {0, 1, checkRow, &log};
  bool prepared = false;
  int32_t result = 0;

  const HostFilter* module = fuzzSharedModule();
  if (module == nullptr) return fuzzReport("the shared module KVXEPSFM.DLL cannot be loaded");
  if (size < CONTROL_BYTES) return FUZZ_CLEAN;
  if (!fuzzWriteFile(path, data + CONTROL_BYTES, size - CONTROL_BYTES)) return FUZZ_CLEAN;
  options.readBufferSize = data[0] == 0xFF ? -1 : 1 + int32_t(data[0]);
  prepared = (data[1] & 1) != 0;
  if (data[1] & 0x80) log.actionRow = data[2];
  log.callsBack = (data[3] & 0x80) != 0;
  log.module = module;

  hostBitmapClear(bitmap);
  if (prepared) {
    hostBitmapCreate(bitmap, 1 + int32_t(data[2]), 1 + (data[2] & 15), 8);
    recordSet32(bitmap, BitmapField::flags, BITMAP_FLAG_PREPARED);
  }
  if (data[1] & 2) recordSet32(bitmap, BitmapField::paletteCount, PRESET_PALETTE_COUNT);
  recordSet32(bitmap, BitmapField::orderSetting, ORDER_SETTINGS[(data[1] >> 2) & 3]);
  armFault((data[1] >> 4) & 7, data[3]);

  result = hostLoad(module, path.c_str(), bitmap, &options);
  KernelTestClearFaults();

  if (!isLoadResult(result)) outcome = fuzzReport("fltLoad returned %d", int(result));
  if (log.finding != FUZZ_CLEAN) outcome = FUZZ_FINDING;
  if (result == RES_SUCCESS && !prepared && log.rows != recordGet32(bitmap, BitmapField::height))
    outcome = fuzzReport("successful load delivered %d of %d rows", int(log.rows),
                         int(recordGet32(bitmap, BitmapField::height)));
  if ((result == RES_SUCCESS || log.rows > 0) && recordGet32(bitmap, BitmapField::paletteCount) > 256)
    outcome = fuzzReport("bitmap left with %d palette entries", int(recordGet32(bitmap, BitmapField::paletteCount)));

  if (!fuzzKernelSeesWholeFile(path, size - CONTROL_BYTES))
    outcome = fuzzReport("redirection left in force after fltLoad");

  hostBitmapRelease(bitmap);
  if (fuzzKernelAfterInput() != FUZZ_CLEAN) outcome = FUZZ_FINDING;
  return outcome;
}
