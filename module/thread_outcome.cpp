// The outcome part of a thread's block, field by field.
#include "module/thread_outcome.h"

#include <cstring>

#include "interface/records.h"
#include "module/thread_block.h"

namespace {

// Offsets of the outcome inside a thread's block.
namespace BlockOutcomeField {
constexpr size_t reader = THREAD_BLOCK_OUTCOME_OFFSET;
constexpr size_t reason = THREAD_BLOCK_OUTCOME_OFFSET + 4;
constexpr size_t byteOffset = THREAD_BLOCK_OUTCOME_OFFSET + 8;
constexpr size_t detail = THREAD_BLOCK_OUTCOME_OFFSET + 12;
}  // namespace BlockOutcomeField
static_assert(BlockOutcomeField::detail + OUTCOME_DETAIL_CAPACITY == size_t(THREAD_BLOCK_SIZE),
              "the outcome fills the block");

// The calling thread's own block, made on demand, or null when it has
// none (the fallback block is shared, so nothing is kept there).
unsigned char* ownBlock() {
  void* block = findBlock();
  return isFallbackBlock(block) ? nullptr : static_cast<unsigned char*>(block);
}

}  // namespace

// A thread without a block has no outcome to clear, and none is made for
// it here: the call it starts may need its allocations for its work.
void moduleClearOutcome(void) {
  void* current = currentBlock();
  unsigned char* block = isFallbackBlock(current) ? nullptr : static_cast<unsigned char*>(current);
  if (block == nullptr) return;
  std::memset(block + THREAD_BLOCK_OUTCOME_OFFSET, 0, THREAD_BLOCK_OUTCOME_SIZE);
  recordSet32(block, BlockOutcomeField::byteOffset, -1);
}

void moduleNoteReader(int32_t reader) {
  unsigned char* block = ownBlock();
  if (block == nullptr) return;
  moduleClearOutcome();
  recordSet32(block, BlockOutcomeField::reader, reader);
}

void moduleNoteRefusal(int32_t reader, int32_t reason, int32_t byteOffset, const char* detail) {
  unsigned char* block = ownBlock();
  if (block == nullptr) return;
  char* text = reinterpret_cast<char*>(block + BlockOutcomeField::detail);
  size_t length = 0;
  recordSet32(block, BlockOutcomeField::reader, reader);
  recordSet32(block, BlockOutcomeField::reason, reason);
  recordSet32(block, BlockOutcomeField::byteOffset, byteOffset);
  if (detail != nullptr) {
    while (length < OUTCOME_DETAIL_CAPACITY - 1 && detail[length] != '\0') {
      unsigned char byte = (unsigned char)detail[length];
      text[length] = byte < 0x20 || byte == 0x7F ? '?' : char(byte);
      length++;
    }
  }
  std::memset(text + length, 0, OUTCOME_DETAIL_CAPACITY - length);
}

void moduleReadOutcome(ModuleOutcome* outcome) {
  const unsigned char* block = static_cast<const unsigned char*>(currentBlock());
  std::memset(outcome, 0, sizeof *outcome);
  outcome->byteOffset = -1;
  if (isFallbackBlock(block)) return;
  outcome->reader = recordGet32(block, BlockOutcomeField::reader);
  outcome->reason = recordGet32(block, BlockOutcomeField::reason);
  outcome->byteOffset = recordGet32(block, BlockOutcomeField::byteOffset);
  std::memcpy(outcome->detail, block + BlockOutcomeField::detail, OUTCOME_DETAIL_CAPACITY);
  outcome->detail[OUTCOME_DETAIL_CAPACITY - 1] = '\0';
}
