// Windows only: the module's objects linked into a test executable get the
// thread detach that the system gives the real DLL at every thread's end.
// A TLS callback of the executable receives the same notification; it
// stands in for DllMain here, as the pthread key's thread-end handler does
// on POSIX. Compiled into every test executable that links the module's
// objects (epsfm_static).
#include <windows.h>

#include "module/module_main.h"

namespace {

void NTAPI threadNotification(PVOID image, DWORD reason, PVOID reserved) {
  if (reason == DLL_THREAD_DETACH) moduleMain(nullptr, MODULE_THREAD_DETACH, nullptr);
}

}  // namespace

// The C runtime calls every callback placed between its .CRT$XLA and
// .CRT$XLZ markers.
extern "C" {
__attribute__((section(".CRT$XLF"), used)) PIMAGE_TLS_CALLBACK epsTestThreadNotification = threadNotification;
}
