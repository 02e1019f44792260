// The module's Windows entry, exported at ordinal 1 (dispatch/kvxepsfm.def):
// the system calls it, through the C runtime's DLL start-up, for process
// attach and detach and for every thread's attach and detach.
#include <windows.h>

#include "platform/module_entry.h"

static_assert(DLL_PROCESS_DETACH == PLATFORM_PROCESS_DETACH && DLL_PROCESS_ATTACH == PLATFORM_PROCESS_ATTACH &&
                  DLL_THREAD_ATTACH == PLATFORM_THREAD_ATTACH && DLL_THREAD_DETACH == PLATFORM_THREAD_DETACH,
              "the system's reasons pass through unchanged");

// Runs the notification's row of the life-cycle table. A process detach
// that comes because the process is ending (reserved not null) does
// nothing: the other threads are gone without their detaches, the sibling
// DLLs and the kernel may already have been detached, and the system takes
// back every slot, block and module anyway.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  BOOL result = TRUE;
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) goto cleanup;
  result = platformModuleEntry(instance, uint32_t(reason), reserved) ? TRUE : FALSE;
cleanup:
  return result;
}
