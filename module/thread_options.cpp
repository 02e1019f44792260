// The options part of a thread's block, field by field.
#include "module/thread_options.h"

#include "interface/options_record.h"
#include "interface/records.h"
#include "module/thread_block.h"

namespace {

// Offsets of the options inside a thread's block.
namespace BlockOptionsField {
constexpr size_t renderDpi = THREAD_BLOCK_OPTIONS_OFFSET;
constexpr size_t pagePixelCap = THREAD_BLOCK_OPTIONS_OFFSET + 4;
constexpr size_t writeDpi = THREAD_BLOCK_OPTIONS_OFFSET + 8;
constexpr size_t writeForm = THREAD_BLOCK_OPTIONS_OFFSET + 12;
constexpr size_t writeCompression = THREAD_BLOCK_OPTIONS_OFFSET + 16;
}  // namespace BlockOptionsField
static_assert(BlockOptionsField::writeCompression + 4 == size_t(THREAD_BLOCK_OUTCOME_OFFSET),
              "the options end where the outcome starts");

}  // namespace

// The block is only read: currentBlock never makes one, and a thread
// without a block of its own sees the fallback block's zero options.
void moduleThreadOptions(ModuleOptions* options) {
  const void* block = currentBlock();
  options->renderDpi = recordGet32(block, BlockOptionsField::renderDpi);
  options->pagePixelCap = recordGet32(block, BlockOptionsField::pagePixelCap);
  options->writeDpi = recordGet32(block, BlockOptionsField::writeDpi);
  options->writeForm = recordGet32(block, BlockOptionsField::writeForm);
  options->writeCompression = recordGet32(block, BlockOptionsField::writeCompression);
  if (options->renderDpi == 0) options->renderDpi = OPTIONS_DEFAULT_RENDER_DPI;
  if (options->pagePixelCap == 0) options->pagePixelCap = OPTIONS_DEFAULT_PAGE_PIXELS;
}

bool moduleSetThreadOptions(const ModuleOptions* options) {
  void* block = findBlock();
  if (isFallbackBlock(block)) return false;
  recordSet32(block, BlockOptionsField::renderDpi, options->renderDpi);
  recordSet32(block, BlockOptionsField::pagePixelCap, options->pagePixelCap);
  recordSet32(block, BlockOptionsField::writeDpi, options->writeDpi);
  recordSet32(block, BlockOptionsField::writeForm, options->writeForm);
  recordSet32(block, BlockOptionsField::writeCompression, options->writeCompression);
  return true;
}
