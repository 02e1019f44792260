// The one place where the filter reads its file.
#include "toolkit/wmf/wmf_section.h"

#include <cstring>

#include "interface/codes.h"
#include "kernel/kernel_services.h"
#include "toolkit/wmf/wmf_limits.h"

// First size of the buffer the file is read into; it doubles as data
// arrives, up to the length the file (or section) claims.
constexpr int32_t WMF_FIRST_READ_BYTES = 64 * 1024;

// Reads until every byte arrived; a read that returns nothing or fails
// before that ends it as a short file. The length comes from a seek to the
// end, which under section redirection is the length the DOS EPS header
// claims: the buffer grows with the bytes actually read, so a small file
// that claims a large section costs no more than what it holds.
int32_t wmfReadWholeFile(int32_t handle, unsigned char** data, uint32_t* size) {
  int32_t result = ERR_FILE_READ;
  int32_t length = 0;
  int32_t total = 0;
  int32_t capacity = 0;
  unsigned char* buffer = nullptr;
  *data = nullptr;
  *size = 0;
  if (KernelSeek(handle, 0, KERNEL_SEEK_SET) != 0) goto cleanup;
  length = KernelSeek(handle, 0, KERNEL_SEEK_END);
  if (length < 0) goto cleanup;
  if (KernelSeek(handle, 0, KERNEL_SEEK_SET) != 0) goto cleanup;
  result = ERR_FORMAT;
  if (length == 0 || int64_t(length) > WMF_MAX_SECTION_BYTES) goto cleanup;
  while (total < length) {
    int32_t got = 0;
    if (total == capacity) {
      int32_t grown = capacity == 0 ? WMF_FIRST_READ_BYTES : capacity * 2;
      unsigned char* larger = nullptr;
      if (grown > length) grown = length;
      result = ERR_NO_MEMORY;
      larger = static_cast<unsigned char*>(KernelAllocate(grown));
      if (larger == nullptr) goto cleanup;
      if (total > 0) std::memcpy(larger, buffer, size_t(total));
      if (buffer != nullptr) KernelFree(buffer);
      buffer = larger;
      capacity = grown;
    }
    result = ERR_FILE_READ;
    got = KernelRead(handle, buffer + total, capacity - total);
    if (got <= 0 || got > capacity - total) goto cleanup;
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
