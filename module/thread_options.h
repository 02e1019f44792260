// The calling thread's options, kept in its block (module/thread_block.h)
// so that hosts calling the module on different threads do not disturb
// each other. A thread that never set any, and a thread working on the
// shared fallback block, has the defaults.
#pragma once

#include <cstdint>

// The options as fltOptions stores them (interface/options_record.h). In
// the block 0 stands for each field's default; moduleThreadOptions hands
// them out with the defaults filled in where a reader needs a number.
struct ModuleOptions {
  int32_t renderDpi;         // 72 unless set
  int32_t pagePixelCap;      // OPTIONS_DEFAULT_PAGE_PIXELS unless set
  int32_t writeDpi;          // 0: the writer's fixed 1.25 points a pixel
  int32_t writeForm;         // OPTIONS_FORM_*
  int32_t writeCompression;  // OPTIONS_COMPRESSION_*
};

// The calling thread's options, defaults filled in. Never makes a block.
void moduleThreadOptions(ModuleOptions* options);

// Stores `options` (checked by the caller; 0 fields for the defaults) in
// the calling thread's block, made on demand. False, and nothing stored,
// when the thread has no block of its own: the fallback block is shared
// by every such thread, so options written there would reach them all.
bool moduleSetThreadOptions(const ModuleOptions* options);
