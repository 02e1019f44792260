// The load and unload glue of the shared module: posix_module_entry.cpp
// (a constructor and destructor pair) and win32_module_entry.cpp (DllMain)
// turn the system's notifications into calls of one procedure, which the
// module hands down by defining platformModuleEntry. The glue is linked
// into the shared module only: executables that link the module's objects
// drive the same procedure themselves.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Notification reasons, numbered as Windows numbers DllMain's.
constexpr uint32_t PLATFORM_PROCESS_DETACH = 0;
constexpr uint32_t PLATFORM_PROCESS_ATTACH = 1;
constexpr uint32_t PLATFORM_THREAD_ATTACH = 2;
constexpr uint32_t PLATFORM_THREAD_DETACH = 3;

// The module's notification procedure. `module` locates the module (see
// platformModulePath); `reserved` is DllMain's last argument (null on
// POSIX). Returns 1, or 0 to refuse a process attach.
typedef int32_t (*PlatformModuleEntry)(PlatformModule module, uint32_t reason, void* reserved);

// Defined once, by the module, as a constant: the procedure the glue
// calls. Being constant-initialised, it is set before any load-time code
// runs.
extern const PlatformModuleEntry platformModuleEntry;
