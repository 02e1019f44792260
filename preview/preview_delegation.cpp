// Placeholder until previews are read: DOS EPS files are not recognised.
#include "preview/preview_delegation.h"

#include "interface/codes.h"
#include "kernel/kernel_services.h"

int32_t previewProbe(void* probeRequest, char* header) {
  KernelFree(header);
  return RES_NOT_RECOGNIZED;
}

int32_t previewLoad(void* loadRequest, int32_t format) { return ERR_FORMAT; }
