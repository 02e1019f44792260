// fltInfo on any file: the host opens the input through the kernel, hands
// the handle to the shared module's probe (siblings loaded, so a DOS EPS
// header with any fields reaches the preview branch) and closes it
// afterwards.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_cases.h"
#include "fuzz/fuzz_support.h"
#include "interface/codes.h"
#include "interface/preview_kinds.h"
#include "interface/records.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

// The host's ImageInfo size word for a probed raster.
uint32_t expectedImageSize(int32_t width, int32_t height, int32_t bitsPerPixel) {
  return 4u * ((uint32_t(width) * uint32_t(bitsPerPixel) + 31u) / 32u) * uint32_t(height);
}

// What a successful raster probe must have written.
int checkRasterInfo(const unsigned char* imageInfo) {
  int32_t width = recordGet32(imageInfo, ImageInfoField::width);
  int32_t height = recordGet32(imageInfo, ImageInfoField::height);
  int32_t bitsPerPixel = recordGet32(imageInfo, ImageInfoField::bitsPerPixel);
  uint32_t size = uint32_t(recordGet32(imageInfo, ImageInfoField::imageSize));
  if (width <= 0 || height <= 0)
    return fuzzReport("raster probe succeeded with width %d, height %d", int(width), int(height));
  if (size != expectedImageSize(width, height, bitsPerPixel))
    return fuzzReport("image size %u does not match %d x %d x %d", unsigned(size), int(width), int(height),
                      int(bitsPerPixel));
  // The text scan says "None"; the PostScript evaluator names itself and
  // the data's encoding; an EPSI preview says so.
  const char* compression = reinterpret_cast<const char*>(imageInfo + ImageInfoField::compression);
  if (std::memcmp(compression, "None", 5) != 0 && std::strncmp(compression, "PostScript program, ", 20) != 0 &&
      std::memcmp(compression, "EPSI preview", 13) != 0)
    return fuzzReport("raster probe did not write the compression text");
  return FUZZ_CLEAN;
}

}  // namespace

// Probes the input. The ImageInfo is a heap block of exactly the host's
// record size, so a write past it is caught by the address checker. The
// module must leave the host's handle open, answer 1, 0 or ERR_NO_MEMORY,
// report one of its three formats on success, and leave the kernel's own
// hooks in force.
int fuzzProbeCase(const uint8_t* data, size_t size) {
  int outcome = FUZZ_CLEAN;
  int32_t handle = -1;
  int32_t result = 0;
  unsigned char probeRequest[PROBE_REQUEST_SIZE];
  unsigned char* imageInfo = static_cast<unsigned char*>(std::malloc(IMAGE_INFO_SIZE));
  std::string path = fuzzScratchPath("probe.eps");
  const HostFilter* module = fuzzSharedModule();
  int32_t format = 0;

  if (module == nullptr) {
    outcome = fuzzReport("the shared module KVXEPSFM.DLL cannot be loaded");
    goto cleanup;
  }
  if (imageInfo == nullptr || !fuzzWriteFile(path, data, size)) goto cleanup;
  std::memset(imageInfo, 0, IMAGE_INFO_SIZE);
  handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) goto cleanup;
  std::memset(probeRequest, 0, sizeof probeRequest);
  recordSet32(probeRequest, ProbeRequestField::handle, handle);
  recordSetPointer<void*>(probeRequest, ProbeRequestField::imageInfo, imageInfo);

  result = module->info(probeRequest);
  format = recordGet32(imageInfo, ImageInfoField::format);
  if (result != RES_SUCCESS && result != RES_NOT_RECOGNIZED && result != ERR_NO_MEMORY) {
    outcome = fuzzReport("fltInfo returned %d", int(result));
  } else if (result == RES_SUCCESS && format == FMT_EPS_RASTER) {
    outcome = checkRasterInfo(imageInfo);
  } else if (result == RES_SUCCESS && previewKindIndex(format) < 0) {
    outcome = fuzzReport("fltInfo succeeded with format %d", int(format));
  }
  if (KernelTestOpenHandles() != 1) outcome = fuzzReport("fltInfo closed or opened a handle");
  if (!fuzzKernelSeesWholeFile(path, size)) outcome = fuzzReport("redirection left in force after fltInfo");

cleanup:
  if (handle >= 0) KernelClose(handle);
  std::free(imageInfo);
  if (fuzzKernelAfterInput() != FUZZ_CLEAN) outcome = FUZZ_FINDING;
  return outcome;
}
