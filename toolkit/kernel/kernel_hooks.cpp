// The kernel's open, seek and close entries and the I/O hook exchange.
// Hooks act for the calling thread only: each thread starts with the
// kernel's own operations, and an exchange on one thread never changes what
// another thread's calls reach. Reads and writes are not hooked.
#include <cstring>

#include "toolkit/kernel/kernel_internal.h"

namespace {

// The calling thread's hooks in force.
struct ThreadHooks {
  KernelOpenHook open;
  KernelSeekHook seek;
  KernelCloseHook close;
};

thread_local ThreadHooks threadHooks = {kernelRealOpen, kernelRealSeek, kernelRealClose};

// Swaps the hook in `slot` (4 bytes at any alignment) with `current`. A
// null hook in the slot stands for the kernel's own operation `real`, so a
// thread can never be left with no operation at all.
template <typename Hook>
void exchangeSlot(void* slot, Hook* current, Hook real) {
  Hook offered;
  Hook previous = *current;
  std::memcpy(&offered, slot, sizeof(offered));
  *current = offered != nullptr ? offered : real;
  std::memcpy(slot, &previous, sizeof(previous));
}

}  // namespace

// Opens a file through the calling thread's open hook.
KERNEL_API int32_t FLT_CALL KernelOpen(const char* fileName, int32_t flags, int32_t permission) {
  return threadHooks.open(fileName, flags, permission, KERNEL_HOOK_VALUE);
}

// Moves the position through the calling thread's seek hook.
KERNEL_API int32_t FLT_CALL KernelSeek(int32_t handle, int32_t offset, int32_t origin) {
  return threadHooks.seek(handle, offset, origin, KERNEL_HOOK_VALUE);
}

// Closes a handle through the calling thread's close hook.
KERNEL_API void FLT_CALL KernelClose(int32_t handle) {
  threadHooks.close(handle, KERNEL_HOOK_VALUE);
}

// For each non-null slot among open, seek and close, installs the slot's
// hook for the calling thread and hands back the one it replaces; a second
// identical call therefore restores. The read and write slots and the last
// argument are ignored.
KERNEL_API void FLT_CALL KernelExchangeIoHooks(void* openSlot, void* readSlot, void* writeSlot, void* seekSlot,
                                               void* closeSlot, int32_t reserved) {
  if (openSlot != nullptr) exchangeSlot<KernelOpenHook>(openSlot, &threadHooks.open, kernelRealOpen);
  if (seekSlot != nullptr) exchangeSlot<KernelSeekHook>(seekSlot, &threadHooks.seek, kernelRealSeek);
  if (closeSlot != nullptr) exchangeSlot<KernelCloseHook>(closeSlot, &threadHooks.close, kernelRealClose);
}
