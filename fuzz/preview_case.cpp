// DOS EPS files whose TIFF or WMF preview section is the fuzz input,
// probed and loaded through the shared module, which hands the section to
// its real sibling filter under section redirection. One control byte and
// one fault byte come first:
//   byte 0  bits 0-1: the header's section length: exact (0, 1), half the
//           section (2), or 4096 bytes past the end of the file (3);
//           bit 2: a PostScript section stands between header and preview;
//           bit 3: the other preview's fields point at the same section;
//           bit 4: rows are only looked at, not stored;
//           bits 5-7: kernel fault: none, allocation, read, seek, open
//           (5 to 7: none)
//   byte 1  fault: call 1 + low 7 bits; bit 7 persistent
// The rest of the input is the section.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_cases.h"
#include "fuzz/fuzz_support.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

constexpr size_t CONTROL_BYTES = 2;
constexpr uint32_t DOS_EPS_MAGIC_WORD = 0xC6D3D0C5u;
constexpr size_t HEADER_SIZE = 30;
constexpr uint32_t LENGTH_BEYOND_FILE = 4096;
const char POSTSCRIPT_SECTION[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 10 10\r\nshowpage\r\n";

enum PreviewKind { PREVIEW_TIFF, PREVIEW_WMF };

// Appends a little-endian 32-bit header field.
void put32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xFF);
}

// The DOS EPS file for one input: header, optional PostScript section,
// then the section, with the header's fields as the control byte says.
std::string buildFile(PreviewKind kind, uint8_t control, const uint8_t* section, size_t sectionSize) {
  std::string file;
  uint32_t postScriptLength = (control & 4) ? uint32_t(sizeof POSTSCRIPT_SECTION - 1) : 0;
  uint32_t postScriptOffset = postScriptLength != 0 ? uint32_t(HEADER_SIZE) : 0;
  uint32_t sectionOffset = uint32_t(HEADER_SIZE) + postScriptLength;
  uint32_t sectionLength = uint32_t(sectionSize);
  uint32_t wmfOffset = 0, wmfLength = 0, tiffOffset = 0, tiffLength = 0;
  if ((control & 3) == 2) sectionLength = uint32_t(sectionSize / 2);
  if ((control & 3) == 3) sectionLength = uint32_t(sectionSize) + LENGTH_BEYOND_FILE;
  if (kind == PREVIEW_TIFF || (control & 8)) {
    tiffOffset = sectionOffset;
    tiffLength = sectionLength;
  }
  if (kind == PREVIEW_WMF || (control & 8)) {
    wmfOffset = sectionOffset;
    wmfLength = sectionLength;
  }
  put32(file, DOS_EPS_MAGIC_WORD);
  put32(file, postScriptOffset);
  put32(file, postScriptLength);
  put32(file, wmfOffset);
  put32(file, wmfLength);
  put32(file, tiffOffset);
  put32(file, tiffLength);
  file += "\xFF\xFF";
  if (postScriptLength != 0) file += POSTSCRIPT_SECTION;
  file.append(reinterpret_cast<const char*>(section), sectionSize);
  return file;
}

// Arms the fault of the control bytes.
void armFault(uint8_t control, uint8_t faultByte) {
  const int32_t operations[4] = {KERNEL_TEST_ALLOCATE, KERNEL_TEST_READ, KERNEL_TEST_SEEK, KERNEL_TEST_OPEN};
  int kind = control >> 5;
  if (kind >= 1 && kind <= 4)
    KernelTestSetFault(operations[kind - 1], 1 + (faultByte & 0x7F), (faultByte & 0x80) ? 1 : 0, -1);
}

// Probes and loads one DOS EPS file. The probe must answer 1, 0 or
// ERR_NO_MEMORY and, when it recognises the file, report the preview the
// header leads to first (TIFF before WMF). Whatever the sibling does, the
// kernel's own hooks must be back in force afterwards.
int runPreviewCase(PreviewKind kind, const uint8_t* data, size_t size) {
  int outcome = FUZZ_CLEAN;
  const HostFilter* module = fuzzSharedModule();
  std::string path = fuzzScratchPath(kind == PREVIEW_TIFF ? "tiff-preview.eps" : "wmf-preview.eps");
  std::string file;
  unsigned char* imageInfo = nullptr;
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  HostLoadOptions options = {0, 1, nullptr, nullptr};
  int32_t probeResult = 0;
  int32_t format = 0;
  bool tiffFirst = false;

  if (module == nullptr) return fuzzReport("the shared module KVXEPSFM.DLL cannot be loaded");
  if (size < CONTROL_BYTES) return FUZZ_CLEAN;
  file = buildFile(kind, data[0], data + CONTROL_BYTES, size - CONTROL_BYTES);
  tiffFirst = kind == PREVIEW_TIFF || (data[0] & 8);
  if (!fuzzWriteFile(path, reinterpret_cast<const uint8_t*>(file.data()), file.size())) return FUZZ_CLEAN;
  imageInfo = static_cast<unsigned char*>(std::malloc(IMAGE_INFO_SIZE));
  if (imageInfo == nullptr) return FUZZ_CLEAN;
  std::memset(imageInfo, 0, IMAGE_INFO_SIZE);
  options.storeRows = (data[0] & 16) ? 0 : 1;

  armFault(data[0], data[1]);
  probeResult = hostProbe(module, path.c_str(), imageInfo);
  KernelTestClearFaults();
  format = recordGet32(imageInfo, ImageInfoField::format);
  if (probeResult != RES_SUCCESS && probeResult != RES_NOT_RECOGNIZED && probeResult != ERR_NO_MEMORY &&
      probeResult != ERR_FILE_OPEN) {
    outcome = fuzzReport("fltInfo returned %d", int(probeResult));
  } else if (probeResult == RES_SUCCESS && format != (tiffFirst ? FMT_EPS_TIFF_PREVIEW : FMT_EPS_WMF_PREVIEW)) {
    outcome = fuzzReport("preview probe reported format %d", int(format));
  }
  if (!fuzzKernelSeesWholeFile(path, file.size())) outcome = fuzzReport("redirection left in force after fltInfo");

  // Load with the same fault armed afresh: the host's InfoCallback probes
  // once more, the sibling's fltLoad delivers the rows. Its result is the
  // sibling's to choose and passes through unchecked.
  armFault(data[0], data[1]);
  hostBitmapClear(bitmap);
  hostLoad(module, path.c_str(), bitmap, &options);
  KernelTestClearFaults();
  if (!fuzzKernelSeesWholeFile(path, file.size())) outcome = fuzzReport("redirection left in force after fltLoad");

  hostBitmapRelease(bitmap);
  std::free(imageInfo);
  if (fuzzKernelAfterInput() != FUZZ_CLEAN) outcome = FUZZ_FINDING;
  return outcome;
}

}  // namespace

int fuzzPreviewTiffCase(const uint8_t* data, size_t size) { return runPreviewCase(PREVIEW_TIFF, data, size); }

int fuzzPreviewWmfCase(const uint8_t* data, size_t size) { return runPreviewCase(PREVIEW_WMF, data, size); }
