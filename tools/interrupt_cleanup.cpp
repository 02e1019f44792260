// The cleanup table and its signal handlers.
#include "tools/interrupt_cleanup.h"

#include <signal.h>

#include <atomic>
#include <cstring>

#include "tools/system_files.h"

namespace {

constexpr int CLEANUP_ENTRIES = 16;
constexpr int CLEANUP_PATH_CAPACITY = 4096;

struct CleanupEntry {
  volatile sig_atomic_t armed;
  CleanupAction action;
  int descriptor;
  char path[CLEANUP_PATH_CAPACITY];
};

// The one process-wide table the handlers read (see the header).
CleanupEntry cleanupTable[CLEANUP_ENTRIES];

// Carries out every armed entry that is a folder (`folders`) or not.
void runEntries(bool folders) {
  for (CleanupEntry& entry : cleanupTable) {
    if (!entry.armed) continue;
    if ((entry.action == CLEANUP_REMOVE_FOLDER) != folders) continue;
    entry.armed = 0;
    if (entry.action == CLEANUP_REMOVE_FILE) systemRemoveFileNow(entry.path);
    else if (entry.action == CLEANUP_REMOVE_FOLDER) systemRemoveFolderNow(entry.path);
    else systemTruncateDescriptorNow(entry.descriptor);
  }
}

}  // namespace

// Files go before folders, so each folder is empty when it is removed.
void interruptCleanupRun() {
  runEntries(false);
  runEntries(true);
}

int interruptCleanupAdd(CleanupAction action, const char* path, int descriptor) {
  size_t length = path != nullptr ? std::strlen(path) : 0;
  if (length >= size_t(CLEANUP_PATH_CAPACITY)) return -1;
  for (int k = 0; k < CLEANUP_ENTRIES; k++) {
    CleanupEntry& entry = cleanupTable[k];
    if (entry.armed) continue;
    entry.action = action;
    entry.descriptor = descriptor;
    if (path != nullptr) std::memcpy(entry.path, path, length + 1);
    else entry.path[0] = '\0';
    // The entry is complete before the handler can see it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    entry.armed = 1;
    return k;
  }
  return -1;
}

void interruptCleanupDrop(int entry) {
  if (entry >= 0 && entry < CLEANUP_ENTRIES) cleanupTable[entry].armed = 0;
}

namespace {

// How deep the holds nest; only the outermost blocks and unblocks.
int holdDepth = 0;

}  // namespace

void interruptCleanupInstall() { systemInstallInterruptHandlers(); }

void interruptCleanupHold() {
  if (holdDepth++ == 0) systemHoldInterrupts();
}

void interruptCleanupRelease() {
  if (holdDepth > 0 && --holdDepth == 0) systemReleaseInterrupts();
}
