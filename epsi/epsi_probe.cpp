// The probe of a file read through its EPSI preview.
#include <cstring>

#include "epsi/epsi_preview.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"

int32_t probeEpsiPreview(int32_t handle, unsigned char* imageInfo) {
  EpsiSection section;
  int32_t bitsPerPixel = 0;
  int32_t result = findEpsiSection(handle, &section);
  if (result == RES_SUCCESS) {
    bitsPerPixel = epsiDeliveredBits(section.depth);
    fillImageInfo(imageInfo, FMT_EPS_RASTER, section.width, section.height, bitsPerPixel, EPSI_COMPRESSION_TEXT);
  }
  return result;
}

bool isEpsiPreviewInfo(const unsigned char* imageInfo) {
  const char* compression = reinterpret_cast<const char*>(imageInfo) + ImageInfoField::compression;
  return recordGet32(imageInfo, ImageInfoField::format) == FMT_EPS_RASTER &&
         std::strncmp(compression, EPSI_COMPRESSION_TEXT, sizeof EPSI_COMPRESSION_TEXT) == 0;
}
