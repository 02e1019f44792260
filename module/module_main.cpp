// DllMain's table: process attach reserves the slot, gives the attaching
// thread its block and (on the first attach) loads the siblings; process
// detach undoes it; thread detach frees the thread's block.
#include "module/module_main.h"

#include "module/siblings.h"
#include "module/thread_block.h"

namespace {

// Process attaches not yet matched by a detach.
int32_t attachCount = 0;

}  // namespace

// The platform's load and unload glue calls moduleMain for every
// notification.
extern const PlatformModuleEntry platformModuleEntry = moduleMain;

// Runs one notification. A detach without a matching attach leaves the
// count at 0 rather than below it.
int32_t FLT_CALL moduleMain(PlatformModule module, uint32_t reason, void* reserved) {
  int32_t result = 1;
  switch (reason) {
    case MODULE_PROCESS_ATTACH:
      if (!createBlock(1)) {
        result = 0;
        break;
      }
      if (attachCount == 0) loadSiblings(module);
      attachCount += 1;
      break;
    case MODULE_PROCESS_DETACH:
      if (attachCount > 0) attachCount -= 1;
      if (attachCount == 0) unloadSiblings();
      freeBlock(1);
      break;
    case MODULE_THREAD_DETACH:
      freeBlock(0);
      break;
    default:
      break;  // thread attach: the block comes lazily through findBlock
  }
  return result;
}

// The attach count, for the tests of the life cycle.
int32_t moduleAttachCount(void) { return attachCount; }
