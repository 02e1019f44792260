// The platform services on Windows: GetModuleHandleExA and
// GetModuleFileNameA for the module's own path, SetErrorMode,
// LoadLibraryA/GetProcAddress/FreeLibrary for modules, TLS slots for the
// per-thread storage and SRW locks for the process-wide locks. Thread ends
// reach DllMain as thread detaches, so no thread-end handler is kept.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"

namespace {

// An SRW lock with the thread that holds it, so that a thread asking again
// for a lock it holds is told so instead of waiting for itself forever.
struct OwnedLock {
  SRWLOCK lock;
  std::atomic<DWORD> owner;  // 0: free
};

OwnedLock platformLocks[PLATFORM_LOCK_COUNT] = {{SRWLOCK_INIT, {0}}, {SRWLOCK_INIT, {0}}};

}  // namespace

// Finds the module that contains the address `module` (an HMODULE is the
// address of its own image, so a handle serves as well as any address in
// the module) and copies its file name. A path that does not fit is
// refused rather than cut, since a cut path names some other file.
int32_t platformModulePath(PlatformModule module, char* buffer, int32_t capacity) {
  int32_t result = -1;
  HMODULE found = nullptr;
  DWORD length;
  if (module == nullptr || buffer == nullptr || capacity <= 0) goto cleanup;
  buffer[0] = '\0';
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(module), &found)) {
    goto cleanup;
  }
  length = GetModuleFileNameA(found, buffer, DWORD(capacity));
  // A full buffer means the name was cut (and, before Vista, not terminated).
  if (length == 0 || length >= DWORD(capacity)) {
    buffer[0] = '\0';
    goto cleanup;
  }
  result = int32_t(length);
cleanup:
  return result;
}

// The process error mode, as the system keeps it.
uint32_t platformSetErrorMode(uint32_t mode) { return SetErrorMode(UINT(mode)); }

// Loads the module by path. Windows binds its imports at load time, so a
// module with a missing dependency fails here, as on POSIX.
PlatformModule platformLoadModule(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  return LoadLibraryA(path);
}

// Looks an entry up by name in one module only.
PlatformEntry platformFindEntry(PlatformModule module, const char* name) {
  PlatformEntry entry = nullptr;
  FARPROC address;
  if (module == nullptr || name == nullptr) return nullptr;
  address = GetProcAddress(static_cast<HMODULE>(module), name);
  static_assert(sizeof(entry) == sizeof(address), "entries are code addresses");
  std::memcpy(&entry, &address, sizeof(entry));
  return entry;
}

// Drops this process's reference to a loaded module.
void platformFreeModule(PlatformModule module) {
  if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

// A TLS slot. TLS_OUT_OF_INDEXES is all bits set, the same value as
// PLATFORM_SLOT_NONE. Thread ends come to DllMain, so the handler is not
// kept.
uint32_t platformSlotReserve(PlatformThreadEndHandler onThreadEnd) {
  static_assert(TLS_OUT_OF_INDEXES == PLATFORM_SLOT_NONE, "no TLS slot is the empty slot index");
  return uint32_t(TlsAlloc());
}

// Frees the slot; its values are dropped.
void platformSlotRelease(uint32_t slot) {
  if (slot != PLATFORM_SLOT_NONE) TlsFree(DWORD(slot));
}

// The calling thread's value of the slot.
void* platformSlotGet(uint32_t slot) {
  if (slot == PLATFORM_SLOT_NONE) return nullptr;
  return TlsGetValue(DWORD(slot));
}

// Sets the calling thread's value of the slot.
int32_t platformSlotSet(uint32_t slot, void* value) {
  if (slot == PLATFORM_SLOT_NONE) return 0;
  return TlsSetValue(DWORD(slot), value) ? 1 : 0;
}

// Takes one of the process-wide locks. False, without waiting, when the
// calling thread holds it already or the lock is unknown.
bool platformLock(PlatformLock lock) {
  DWORD self = GetCurrentThreadId();
  if (lock < 0 || lock >= PLATFORM_LOCK_COUNT) return false;
  if (platformLocks[lock].owner.load() == self) return false;
  AcquireSRWLockExclusive(&platformLocks[lock].lock);
  platformLocks[lock].owner.store(self);
  return true;
}

// Gives back a lock the calling thread took with platformLock; a lock it
// does not hold is left alone.
void platformUnlock(PlatformLock lock) {
  if (lock < 0 || lock >= PLATFORM_LOCK_COUNT) return;
  if (platformLocks[lock].owner.load() != GetCurrentThreadId()) return;
  platformLocks[lock].owner.store(0);
  ReleaseSRWLockExclusive(&platformLocks[lock].lock);
}
