// Reading the whole metafile through the kernel. Only the kernel's open,
// seek and close can be redirected (the EPS module confines them to a DOS
// EPS file's preview section), so the size comes from a seek to the end
// and the bytes from the start: under redirection that is the section.
#pragma once

#include <cstdint>

// Rewinds the file, takes its size from a seek to the end, rewinds again
// and reads it all into a kernel block that the caller frees with
// KernelFree. Returns RES_SUCCESS with `*data` and `*size` set;
// ERR_FILE_READ when a seek or read fails or comes up short; ERR_FORMAT
// for an empty file or one above WMF_MAX_SECTION_BYTES; ERR_NO_MEMORY.
int32_t wmfReadWholeFile(int32_t handle, unsigned char** data, uint32_t* size);
