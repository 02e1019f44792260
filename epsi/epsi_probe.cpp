// The probe of a file read through its EPSI preview.
#include <cstdio>
#include <cstring>

#include "epsi/epsi_preview.h"
#include "interface/codes.h"
#include "interface/records.h"

int32_t probeEpsiPreview(int32_t handle, unsigned char* imageInfo) {
  EpsiSection section;
  int32_t bitsPerPixel = 0;
  int32_t result = findEpsiSection(handle, &section);
  if (result == RES_SUCCESS) {
    bitsPerPixel = epsiDeliveredBits(section.depth);
    recordSet32(imageInfo, ImageInfoField::format, FMT_EPS_RASTER);
    recordSet32(imageInfo, ImageInfoField::width, section.width);
    recordSet32(imageInfo, ImageInfoField::height, section.height);
    recordSet32(imageInfo, ImageInfoField::bitsPerPixel, bitsPerPixel);
    recordSet32(imageInfo, ImageInfoField::imageSize,
                int32_t(imageInfoImageSize(section.width, section.height, bitsPerPixel)));
    std::snprintf(reinterpret_cast<char*>(imageInfo) + ImageInfoField::compression, IMAGE_INFO_COMPRESSION_CAPACITY,
                  "%s", EPSI_COMPRESSION_TEXT);
  }
  return result;
}

bool isEpsiPreviewInfo(const unsigned char* imageInfo) {
  const char* compression = reinterpret_cast<const char*>(imageInfo) + ImageInfoField::compression;
  return recordGet32(imageInfo, ImageInfoField::format) == FMT_EPS_RASTER &&
         std::strncmp(compression, EPSI_COMPRESSION_TEXT, sizeof EPSI_COMPRESSION_TEXT) == 0;
}
