// The rows of the PostScript readers' table.
#include "dispatch/ps_reader_table.h"

#include <cstring>

#include "epsi/epsi_preview.h"
#include "interface/codes.h"
#include "interface/outcome_record.h"
#include "interface/records.h"
#include "psimage/psimage.h"
#include "psread/raster_header_scan.h"

namespace {

// The compression text the PostScript evaluator's probe starts with.
const char EVALUATOR_COMPRESSION_PREFIX[] = "PostScript program";

// The evaluator's probe, for a file the text scan did not recognise. When
// the evaluator reads the file, the text scan is asked once more: a scan
// that was cut short by a failed read or seek must not hand a file it
// reads to the second reader, so that a file keeps the text scan's answer
// whenever that scan can read it. The evaluator's answer is kept when the
// scan again does not recognise the file.
int32_t probeByEvaluator(int32_t handle, unsigned char* imageInfo, char* buffer) {
  constexpr size_t probedFieldsSize = ImageInfoField::compression + 160;
  unsigned char evaluatorFields[probedFieldsSize];
  int32_t result = psimageProbe(handle, imageInfo);
  if (result != RES_SUCCESS) return result;
  std::memcpy(evaluatorFields, imageInfo, sizeof evaluatorFields);
  if (scanRasterHeader(handle, imageInfo, buffer) != RES_SUCCESS)
    std::memcpy(imageInfo, evaluatorFields, sizeof evaluatorFields);
  return RES_SUCCESS;
}

int32_t loadByEvaluator(void* loadRequest, int32_t handle, unsigned char* imageInfo, int32_t orderSetting) {
  return psimageLoad(handle, loadRequest, imageInfo);
}

int32_t probeEpsi(int32_t handle, unsigned char* imageInfo, char* buffer) {
  return probeEpsiPreview(handle, imageInfo);
}

// The preview is found again (the probe that routed here may have been
// another's), then loaded.
int32_t loadEpsi(void* loadRequest, int32_t handle, unsigned char* imageInfo, int32_t orderSetting) {
  int32_t found = probeEpsiPreview(handle, imageInfo);
  if (found == RES_SUCCESS) return loadEpsiPreview(loadRequest, handle, orderSetting);
  return found == ERR_NO_MEMORY ? ERR_NO_MEMORY : ERR_FORMAT;
}

}  // namespace

const PsReader PS_READERS[] = {
    {READER_TEXT_SCAN, nullptr, scanRasterHeader, nullptr},
    {READER_EVALUATOR, EVALUATOR_COMPRESSION_PREFIX, probeByEvaluator, loadByEvaluator},
    {READER_EPSI_PREVIEW, EPSI_COMPRESSION_TEXT, probeEpsi, loadEpsi},
};
const int32_t PS_READER_COUNT = int32_t(sizeof PS_READERS / sizeof PS_READERS[0]);

int32_t psReaderNamedBy(const unsigned char* imageInfo) {
  const char* compression = reinterpret_cast<const char*>(imageInfo) + ImageInfoField::compression;
  for (int32_t index = 1; index < PS_READER_COUNT; index++) {
    const char* prefix = PS_READERS[index].compressionPrefix;
    if (std::strncmp(compression, prefix, std::strlen(prefix)) == 0) return index;
  }
  return -1;
}
