// The one place where the filter reads its file.
#include "toolkit/wmf/wmf_section.h"

#include "interface/codes.h"
#include "kernel/kernel_services.h"
#include "toolkit/wmf/wmf_limits.h"

// Reads until every byte arrived; a read that returns nothing or fails
// before that ends it as a short file.
int32_t wmfReadWholeFile(int32_t handle, unsigned char** data, uint32_t* size) {
  int32_t result = ERR_FILE_READ;
  int32_t length = 0;
  int32_t total = 0;
  unsigned char* buffer = nullptr;
  *data = nullptr;
  *size = 0;
  if (KernelSeek(handle, 0, KERNEL_SEEK_SET) != 0) goto cleanup;
  length = KernelSeek(handle, 0, KERNEL_SEEK_END);
  if (length < 0) goto cleanup;
  if (KernelSeek(handle, 0, KERNEL_SEEK_SET) != 0) goto cleanup;
  result = ERR_FORMAT;
  if (length == 0 || int64_t(length) > WMF_MAX_SECTION_BYTES) goto cleanup;
  result = ERR_NO_MEMORY;
  buffer = static_cast<unsigned char*>(KernelAllocate(length));
  if (buffer == nullptr) goto cleanup;
  result = ERR_FILE_READ;
  while (total < length) {
    int32_t got = KernelRead(handle, buffer + total, length - total);
    if (got <= 0 || got > length - total) goto cleanup;
    total += got;
  }
  *data = buffer;
  *size = uint32_t(length);
  buffer = nullptr;
  result = RES_SUCCESS;
cleanup:
  if (buffer != nullptr) KernelFree(buffer);
  return result;
}
