// The toolkit kernel KVXKERNL as the filter modules and the host import it:
// memory, files, I/O hooks, palettes and bitmap set-up. Handles, offsets,
// counts and results are 32-bit signed integers. The module relies on
// nothing beyond what each declaration says.
#pragma once

#include <cstdint>

#include "interface/export.h"

#if defined(KVX_BUILDING_KERNEL)
#define KERNEL_API FLT_EXPORT
#else
#define KERNEL_API FLT_IMPORT
#endif

// Open flags and permissions of KernelOpen.
constexpr int32_t KERNEL_OPEN_BINARY = 0x8000;
constexpr int32_t KERNEL_OPEN_TRUNCATE = 0x0200;
constexpr int32_t KERNEL_OPEN_CREATE = 0x0100;
constexpr int32_t KERNEL_OPEN_READ_WRITE = 0x0002;  // none of the access bits: read-only
constexpr int32_t KERNEL_PERMISSION_READ = 0x100;
constexpr int32_t KERNEL_PERMISSION_WRITE = 0x80;   // "writable": owner may read and write

// Seek origins.
constexpr int32_t KERNEL_SEEK_SET = 0;
constexpr int32_t KERNEL_SEEK_CURRENT = 1;
constexpr int32_t KERNEL_SEEK_END = 2;

// I/O hooks. Each receives, as its last argument, the value the kernel
// hands to every hook; a hook that forwards passes it on unchanged.
typedef int32_t(FLT_CALL* KernelOpenHook)(const char* fileName, int32_t flags, int32_t permission,
                                          int32_t hookValue);
typedef int32_t(FLT_CALL* KernelSeekHook)(int32_t handle, int32_t offset, int32_t origin, int32_t hookValue);
typedef int32_t(FLT_CALL* KernelCloseHook)(int32_t handle, int32_t hookValue);

KERNEL_API void* FLT_CALL KernelAllocate(int32_t size);
KERNEL_API void* FLT_CALL KernelAllocateBlock(int32_t size, int32_t flag);
KERNEL_API void FLT_CALL KernelFree(void* memory);

// Returns a handle of 0 or above, negative on failure.
KERNEL_API int32_t FLT_CALL KernelOpen(const char* fileName, int32_t flags, int32_t permission);
// Returns the bytes read (0 at the end of the file, negative on failure).
KERNEL_API int32_t FLT_CALL KernelRead(int32_t handle, void* buffer, int32_t count);
// Returns the bytes that reached the file; a short count means the rest did not.
KERNEL_API int32_t FLT_CALL KernelWrite(int32_t handle, const void* buffer, int32_t count);
// Returns the new position, negative on failure.
KERNEL_API int32_t FLT_CALL KernelSeek(int32_t handle, int32_t offset, int32_t origin);
KERNEL_API void FLT_CALL KernelClose(int32_t handle);

// For each non-null slot address, the hook held in the slot becomes the
// calling thread's hook for that operation and the slot receives the hook
// in force before. The second and third slots (read and write) are not
// hookable and are ignored; the last argument is reserved (0).
KERNEL_API void FLT_CALL KernelExchangeIoHooks(void* openSlot, void* readSlot, void* writeSlot, void* seekSlot,
                                               void* closeSlot, int32_t reserved);

// Makes a palette from `count` 4-byte entries (blue, green, red, 0);
// returns its handle for BitmapRecord offset 40, or 0 on failure.
KERNEL_API int32_t FLT_CALL KernelCreatePalette(const void* entries, int32_t count);
// Sets up a BitmapRecord and its pixel storage for width x height at the
// given depth; on failure the record is left without storage (pixels null).
KERNEL_API void FLT_CALL KernelInitBitmap(void* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel);
