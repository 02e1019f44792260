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

// Slots with a thread-end handler. pthreads empties a key before it runs
// the key's destructor, but a handler is a thread detach and expects what
// Windows gives DllMain: the slot still holding its value during the call,
// and empty after it (which also ends pthreads' destructor rounds). So
// each such slot's destructor is a trampoline that knows its key: it puts
// the value back, runs the handler and empties the slot.
constexpr int HANDLED_SLOT_COUNT = 4;

struct HandledSlot {
  bool used;
  pthread_key_t key;
  PlatformThreadEndHandler handler;
};

HandledSlot handledSlots[HANDLED_SLOT_COUNT];
pthread_mutex_t handledSlotsLock = PTHREAD_MUTEX_INITIALIZER;

template <int INDEX>
void threadEnded(void* value) {
  const HandledSlot& slot = handledSlots[INDEX];
  if (pthread_setspecific(slot.key, value) != 0) return;
  slot.handler(value);
  pthread_setspecific(slot.key, nullptr);
}

typedef void (*KeyDestructor)(void* value);
constexpr KeyDestructor THREAD_END_TRAMPOLINES[HANDLED_SLOT_COUNT] = {threadEnded<0>, threadEnded<1>, threadEnded<2>,
                                                                     threadEnded<3>};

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

// A pthread key; with a thread-end handler its destructor is the
// trampoline of a free handled slot, which pthreads runs at thread exit
// for every thread whose value is non-null. PLATFORM_SLOT_NONE when no key
// or no handled slot is left.
uint32_t platformSlotReserve(PlatformThreadEndHandler onThreadEnd) {
  uint32_t result = PLATFORM_SLOT_NONE;
  pthread_key_t key;
  int index = 0;
  static_assert(sizeof(key) <= sizeof(uint32_t), "pthread keys fit a slot index");
  pthread_mutex_lock(&handledSlotsLock);
  while (onThreadEnd != nullptr && index < HANDLED_SLOT_COUNT && handledSlots[index].used) index++;
  if (index < HANDLED_SLOT_COUNT &&
      pthread_key_create(&key, onThreadEnd != nullptr ? THREAD_END_TRAMPOLINES[index] : nullptr) == 0) {
    if (uint32_t(key) == PLATFORM_SLOT_NONE) {
      pthread_key_delete(key);  // never a real key, but it would read as none
    } else {
      result = uint32_t(key);
      if (onThreadEnd != nullptr) handledSlots[index] = {true, key, onThreadEnd};
    }
  }
  pthread_mutex_unlock(&handledSlotsLock);
  return result;
}

// Deletes the key, and frees its handled slot; pthreads then runs no
// destructor for it.
void platformSlotRelease(uint32_t slot) {
  if (slot == PLATFORM_SLOT_NONE) return;
  pthread_mutex_lock(&handledSlotsLock);
  for (HandledSlot& handled : handledSlots) {
    if (handled.used && uint32_t(handled.key) == slot) handled.used = false;
  }
  pthread_mutex_unlock(&handledSlotsLock);
  pthread_key_delete(pthread_key_t(slot));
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
