// Load and unload glue of the shared module on POSIX: the process attach
// runs when the dynamic loader maps the module, the process detach when it
// unmaps it. Thread detach comes from the per-thread slot's thread-end
// handler.
#include "platform/module_entry.h"

namespace {

// Runs the process attach. The module has no handle of its own here, so an
// address inside it stands for it. A refused attach cannot fail the load
// on POSIX: the module stays usable, without siblings.
__attribute__((constructor)) void attachOnLoad(void) {
  platformModuleEntry(reinterpret_cast<PlatformModule>(&attachOnLoad), PLATFORM_PROCESS_ATTACH, nullptr);
}

// Runs the process detach, also after a refused attach: a slot reserved
// later on demand must not outlive the code of its thread-end handler.
__attribute__((destructor)) void detachOnUnload(void) {
  platformModuleEntry(reinterpret_cast<PlatformModule>(&attachOnLoad), PLATFORM_PROCESS_DETACH, nullptr);
}

}  // namespace
