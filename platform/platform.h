// The operating-system services the module needs, behind one small C-style
// interface: its own path, the process error mode, loading and freeing a
// module and looking up its entries, per-thread storage slots, and a few
// process-wide locks. posix_platform.cpp implements it on dlfcn and
// pthreads; a Win32 implementation maps the same calls onto
// GetModuleFileNameA, SetErrorMode, LoadLibraryA, GetProcAddress,
// FreeLibrary, TlsAlloc/TlsGetValue/TlsSetValue/TlsFree and SRW locks.
#pragma once

#include <cstdint>

// A loaded module. On POSIX it is a dlopen handle; as the argument of
// platformModulePath it is any address inside the module (the shared
// object has no handle of its own at load time). On Windows it is an
// HMODULE.
typedef void* PlatformModule;

// An entry looked up in a module.
typedef void (*PlatformEntry)(void);

// Index of a per-thread storage slot; PLATFORM_SLOT_NONE when none is held.
constexpr uint32_t PLATFORM_SLOT_NONE = 0xFFFFFFFFu;

// Called on POSIX when a thread ends while its slot holds a non-null
// value `value`. As a thread detach on Windows, it finds the slot still
// holding that value, and the slot is empty after it. Windows reports
// thread ends to DllMain instead and never calls it.
typedef void (*PlatformThreadEndHandler)(void* value);

// The process-wide locks the platform layer keeps (statically initialised,
// so they are usable before and after any attach).
enum PlatformLock : int32_t {
  PLATFORM_LOCK_SLOT = 0,      // reserving and releasing the per-thread slot
  PLATFORM_LOCK_FALLBACK = 1,  // a delegation running on the shared fallback block
  PLATFORM_LOCK_COUNT = 2,
};

// Writes the full path of the module containing `module` into `buffer`
// (NUL-terminated). Returns the path's length, or -1 when the path is
// unknown or does not fit in `capacity` bytes with its terminator.
int32_t platformModulePath(PlatformModule module, char* buffer, int32_t capacity);

// Sets the process error mode and returns the previous one. POSIX has no
// error mode: the value is only kept, so the previous one is returned.
uint32_t platformSetErrorMode(uint32_t mode);

// Loads the module at `path`, resolving all its symbols now and keeping
// them local to it. Returns the module, or null on failure.
PlatformModule platformLoadModule(const char* path);

// Looks up the entry `name` in `module`; null when it is absent.
PlatformEntry platformFindEntry(PlatformModule module, const char* name);

// Releases a module from platformLoadModule; null is ignored.
void platformFreeModule(PlatformModule module);

// Reserves a per-thread storage slot whose value starts null in every
// thread, with `onThreadEnd` (may be null) as its thread-end handler.
// Returns its index, or PLATFORM_SLOT_NONE when none is left (POSIX keeps
// handlers for a few slots only).
uint32_t platformSlotReserve(PlatformThreadEndHandler onThreadEnd);

// Releases a slot; its values are dropped without any handler running.
void platformSlotRelease(uint32_t slot);

// The calling thread's value in `slot` (null for PLATFORM_SLOT_NONE).
void* platformSlotGet(uint32_t slot);

// Sets the calling thread's value in `slot`; 1 on success, 0 on failure.
int32_t platformSlotSet(uint32_t slot, void* value);

// Takes and gives back one of the process-wide locks. Taking answers false,
// at once, when the calling thread holds the lock already.
bool platformLock(PlatformLock lock);
void platformUnlock(PlatformLock lock);
