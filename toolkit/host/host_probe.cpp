// Probing a file: the host opens it through the kernel and lets the
// filter's fltInfo look at it, as the host does before offering a load.
#include <cstring>

#include "interface/codes.h"
#include "kernel/kernel_services.h"
#include "toolkit/host/host.h"
#include "toolkit/host/host_internal.h"

// Opens the file read-only, hands fltInfo a ProbeRequest with the handle
// and the ImageInfo, and closes the file again whatever fltInfo said.
int32_t hostProbeWith(FilterInfoEntry info, const char* fileName, void* imageInfo) {
  int32_t result = HOST_ERR_NO_ENTRY;
  int32_t handle = -1;
  unsigned char probeRequest[PROBE_REQUEST_SIZE];
  if (info == nullptr) goto cleanup;
  result = ERR_FILE_OPEN;
  if (fileName == nullptr) goto cleanup;
  handle = KernelOpen(fileName, KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) goto cleanup;
  std::memset(probeRequest, 0, sizeof(probeRequest));
  recordSet32(probeRequest, ProbeRequestField::handle, handle);
  recordSetPointer<void*>(probeRequest, ProbeRequestField::imageInfo, imageInfo);
  result = info(probeRequest);
cleanup:
  if (handle >= 0) KernelClose(handle);
  return result;
}

// Probes `fileName` with the filter's fltInfo.
int32_t hostProbe(const HostFilter* filter, const char* fileName, unsigned char* imageInfo) {
  return hostProbeWith(filter != nullptr ? filter->info : nullptr, fileName, imageInfo);
}
