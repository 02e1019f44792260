// The platform services on POSIX: dladdr for the module's own path,
// dlopen/dlsym/dlclose for modules, pthread keys for per-thread slots and
// statically initialised pthread mutexes for the process-wide locks.
#include <dlfcn.h>
#include <pthread.h>
#include <string.h>

#include <atomic>

#include "platform/platform.h"

namespace {

std::atomic<uint32_t> errorMode{0};

// Error-checking mutexes: a thread that asks again for a lock it holds is
// told so instead of waiting for itself forever.
pthread_mutex_t platformLocks[PLATFORM_LOCK_COUNT] = {PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP,
                                                      PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP};

}  // namespace

// Finds the shared object (or executable) that contains the address
// `module` and copies its file name. A path that does not fit is refused
// rather than cut, since a cut path names some other file.
int32_t platformModulePath(PlatformModule module, char* buffer, int32_t capacity) {
  int32_t result = -1;
  Dl_info info;
  size_t length;
  if (module == nullptr || buffer == nullptr || capacity <= 0) goto cleanup;
  buffer[0] = '\0';
  if (dladdr(module, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') goto cleanup;
  length = strlen(info.dli_fname);
  if (length >= size_t(capacity)) goto cleanup;
  memcpy(buffer, info.dli_fname, length + 1);
  result = int32_t(length);
cleanup:
  return result;
}

// POSIX shows no error boxes, so the mode changes nothing; it is only
// remembered, so that every caller gets back the value it replaced.
uint32_t platformSetErrorMode(uint32_t mode) { return errorMode.exchange(mode); }

// Loads with every symbol bound now (a module with a missing dependency
// fails here, not at its first call) and kept out of the global scope, so
// modules exporting the same entry names never meet.
PlatformModule platformLoadModule(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

// Looks an entry up in one module only.
PlatformEntry platformFindEntry(PlatformModule module, const char* name) {
  PlatformEntry entry = nullptr;
  void* address;
  if (module == nullptr || name == nullptr) return nullptr;
  address = dlsym(module, name);
  memcpy(&entry, &address, sizeof(entry));
  return entry;
}

// Drops this process's reference to a loaded module.
void platformFreeModule(PlatformModule module) {
  if (module != nullptr) dlclose(module);
}

// A pthread key whose destructor is the thread-end handler: pthreads runs
// it at thread exit for every thread whose value is non-null.
uint32_t platformSlotReserve(PlatformThreadEndHandler onThreadEnd) {
  pthread_key_t key;
  if (pthread_key_create(&key, onThreadEnd) != 0) return PLATFORM_SLOT_NONE;
  static_assert(sizeof(key) <= sizeof(uint32_t), "pthread keys fit a slot index");
  if (uint32_t(key) == PLATFORM_SLOT_NONE) {
    pthread_key_delete(key);
    return PLATFORM_SLOT_NONE;
  }
  return uint32_t(key);
}

// Deletes the key; pthreads then runs no destructor for it.
void platformSlotRelease(uint32_t slot) {
  if (slot != PLATFORM_SLOT_NONE) pthread_key_delete(pthread_key_t(slot));
}

// The calling thread's value of the key.
void* platformSlotGet(uint32_t slot) {
  if (slot == PLATFORM_SLOT_NONE) return nullptr;
  return pthread_getspecific(pthread_key_t(slot));
}

// Sets the calling thread's value of the key.
int32_t platformSlotSet(uint32_t slot, void* value) {
  if (slot == PLATFORM_SLOT_NONE) return 0;
  return pthread_setspecific(pthread_key_t(slot), value) == 0 ? 1 : 0;
}

// Takes one of the process-wide mutexes. False, without waiting, when the
// calling thread holds it already or the lock is unknown.
bool platformLock(PlatformLock lock) {
  return lock >= 0 && lock < PLATFORM_LOCK_COUNT && pthread_mutex_lock(&platformLocks[lock]) == 0;
}

// Gives back a mutex taken by platformLock.
void platformUnlock(PlatformLock lock) {
  if (lock >= 0 && lock < PLATFORM_LOCK_COUNT) pthread_mutex_unlock(&platformLocks[lock]);
}
