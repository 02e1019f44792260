#include "tests/preview/dos_eps_files.h"

#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "preview/preview_delegation.h"

namespace {

std::string sectionWithMagic(const unsigned char* magic, int length, int seed) {
  std::string bytes(size_t(length), '\0');
  for (int i = 0; i < length; ++i) bytes[size_t(i)] = char((seed * 31 + i * 7) & 0xFF);
  std::memcpy(&bytes[0], magic, 4);
  return bytes;
}

void putLittleEndian(std::string& bytes, size_t offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[offset + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// The LoadRequest's RowCallback: records the row into the outcome whose
// address travels as the first value.
int32_t FLT_CALL recordRow(RowCallbackValue firstValue, void* bitmap, unsigned char* row, int32_t flags,
                           int32_t rowIndex, int32_t rowCount, RowCallbackValue lastValue) {
  PreviewLoadOutcome* outcome = reinterpret_cast<PreviewLoadOutcome*>(firstValue);
  outcome->rows += 1;
  outcome->row.assign(reinterpret_cast<const char*>(row), 16);
  return lastValue;
}

}  // namespace

std::string fakeTiffSection(int length, int seed) {
  static const unsigned char magic[4] = {'I', 'I', '*', 0};
  return sectionWithMagic(magic, length, seed);
}

std::string fakeWmfSection(int length, int seed) {
  static const unsigned char magic[4] = {0xD7, 0xCD, 0xC6, 0x9A};
  return sectionWithMagic(magic, length, seed);
}

std::string dosEpsHeader(uint32_t postScriptOffset, uint32_t postScriptLength, uint32_t wmfOffset,
                         uint32_t wmfLength, uint32_t tiffOffset, uint32_t tiffLength) {
  std::string header(size_t(DOS_EPS_HEADER_SIZE), '\0');
  putLittleEndian(header, DosEpsHeaderField::magic, DOS_EPS_MAGIC, 4);
  putLittleEndian(header, DosEpsHeaderField::postScriptOffset, postScriptOffset, 4);
  putLittleEndian(header, DosEpsHeaderField::postScriptLength, postScriptLength, 4);
  putLittleEndian(header, DosEpsHeaderField::wmfOffset, wmfOffset, 4);
  putLittleEndian(header, DosEpsHeaderField::wmfLength, wmfLength, 4);
  putLittleEndian(header, DosEpsHeaderField::tiffOffset, tiffOffset, 4);
  putLittleEndian(header, DosEpsHeaderField::tiffLength, tiffLength, 4);
  putLittleEndian(header, DosEpsHeaderField::checksum, 0xFFFF, 2);
  return header;
}

std::string dosEpsFile(const std::string& postScript, const std::string& wmf, const std::string& tiff) {
  uint32_t postScriptOffset = uint32_t(DOS_EPS_HEADER_SIZE);
  uint32_t wmfOffset = postScriptOffset + uint32_t(postScript.size());
  uint32_t tiffOffset = wmfOffset + uint32_t(wmf.size());
  return dosEpsHeader(postScriptOffset, uint32_t(postScript.size()), wmf.empty() ? 0 : wmfOffset,
                      uint32_t(wmf.size()), tiff.empty() ? 0 : tiffOffset, uint32_t(tiff.size())) +
         postScript + wmf + tiff;
}

PreviewProbeOutcome probePreview(const std::string& path) {
  PreviewProbeOutcome outcome = {-100, 0, 0, "", false};
  unsigned char probeRequest[PROBE_REQUEST_SIZE] = {0};
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  unsigned char magic[4] = {0};
  char* header;
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) return outcome;
  header = static_cast<char*>(KernelAllocate(DOS_EPS_HEADER_SIZE));
  if (header == nullptr || KernelRead(handle, header, DOS_EPS_HEADER_SIZE) != DOS_EPS_HEADER_SIZE) {
    KernelFree(header);
    KernelClose(handle);
    return outcome;
  }
  std::memset(imageInfo, 0xEE, sizeof(imageInfo));
  imageInfo[IMAGE_INFO_SIZE - 1] = 0;
  recordSet32(probeRequest, ProbeRequestField::handle, handle);
  recordSetPointer<void*>(probeRequest, ProbeRequestField::imageInfo, imageInfo);
  outcome.result = previewProbe(probeRequest, header);
  outcome.format = recordGet32(imageInfo, ImageInfoField::format);
  outcome.width = recordGet32(imageInfo, ImageInfoField::width);
  outcome.compression = reinterpret_cast<const char*>(imageInfo + ImageInfoField::compression);
  outcome.wholeFileAfter = KernelSeek(handle, 0, KERNEL_SEEK_SET) == 0 && KernelRead(handle, magic, 4) == 4 &&
                           recordGet32(magic, 0) == int32_t(DOS_EPS_MAGIC);
  KernelClose(handle);
  return outcome;
}

PreviewLoadOutcome loadPreview(const std::string& path, int32_t format, int32_t rowResult) {
  PreviewLoadOutcome outcome = {-100, 0, ""};
  unsigned char loadRequest[LOAD_REQUEST_SIZE] = {0};
  unsigned char bitmap[BITMAP_RECORD_SIZE] = {0};
  recordSetPointer<const char*>(loadRequest, LoadRequestField::fileName, path.c_str());
  recordSetPointer<void*>(loadRequest, LoadRequestField::bitmap, bitmap);
  recordSetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback, recordRow);
  recordSetRowValue(loadRequest, LoadRequestField::rowCallbackFirst, reinterpret_cast<intptr_t>(&outcome));
  recordSetRowValue(loadRequest, LoadRequestField::rowCallbackLast, rowResult);
  outcome.result = previewLoad(loadRequest, format);
  return outcome;
}

std::string siblingVariantFolder(const std::string& variant) {
  return std::string(EPS_TEST_SIBLINGS_DIR) + "/" + variant;
}
