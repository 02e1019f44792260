// The module's attach and detach notifications: what DllMain does on
// Windows (win32_attach.cpp), and what the load and unload glue calls on
// POSIX (posix_attach.cpp).
#pragma once

#include <cstdint>

#include "interface/export.h"
#include "platform/platform.h"

// Notification reasons.
constexpr uint32_t MODULE_PROCESS_DETACH = 0;
constexpr uint32_t MODULE_PROCESS_ATTACH = 1;
constexpr uint32_t MODULE_THREAD_ATTACH = 2;
constexpr uint32_t MODULE_THREAD_DETACH = 3;

// DllMain's body. `module` locates this module (see platformModulePath).
// Returns 1, or 0 to refuse a process attach.
int32_t FLT_CALL moduleMain(PlatformModule module, uint32_t reason, void* reserved);

// Number of process attaches not yet matched by a detach.
int32_t moduleAttachCount(void);
