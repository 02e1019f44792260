// The evaluation's account and its arena. Arena memory comes from the
// kernel in chunks and is handed out by bumping a pointer; nothing is freed
// before the evaluation ends, when all chunks go back at once. Memory that
// is given back earlier (stream buffers, decode filters and their
// decoders) comes from psBudgetAllocate. Everything held counts against
// the account's memory line.
#include "psimage/ps_budget.h"

#include <cstddef>
#include <cstring>

#include "interface/codes.h"
#include "kernel/kernel_services.h"
#include "psimage/ps_machine.h"

// Ordinary chunks; a request above a quarter of this gets a chunk of its own.
constexpr int32_t PS_CHUNK_SIZE = 64 * 1024;
constexpr int32_t PS_ALIGNMENT = 8;

// The share of `fileSize` bytes at `perByte`, above `floor`.
static int64_t lineFor(int64_t floor, int64_t perByte, int64_t fileSize) { return floor + perByte * fileSize; }

void psBudgetForFile(PsBudget* budget, int64_t fileSize, const PsBudgetFloors& floors) {
  if (fileSize < 0) fileSize = 0;
  std::memset(budget, 0, sizeof *budget);
  budget->stepsLeft = lineFor(floors.steps, floors.stepsPerFileByte, fileSize);
  budget->memoryLimit = lineFor(floors.memory, PS_MEMORY_PER_FILE_BYTE, fileSize);
  if (budget->memoryLimit > PS_MEMORY_CEILING) budget->memoryLimit = PS_MEMORY_CEILING;
  budget->imageDataLeft = lineFor(floors.imageData, PS_IMAGE_DATA_PER_FILE_BYTE, fileSize);
  budget->heldImageLeft = PS_HELD_IMAGE_CEILING;
  budget->pathSegmentsLeft = lineFor(PS_PATH_SEGMENT_FLOOR, PS_PATH_SEGMENTS_PER_FILE_BYTE, fileSize);
  budget->paintedPixelsLeft = lineFor(PS_PAINTED_PIXEL_FLOOR, PS_PAINTED_PIXELS_PER_FILE_BYTE, fileSize);
  budget->imagePixelsLeft = lineFor(PS_IMAGE_PIXEL_FLOOR, PS_IMAGE_PIXELS_PER_FILE_BYTE, fileSize);
}

// Marks the account spent by `line`, unless another line ran out first.
static bool refuse(PsBudget* budget, int32_t line) {
  if (budget->spent == PS_BUDGET_OPEN) budget->spent = line;
  return false;
}

// Takes `amount` from a line that counts down; false when it is not there.
static bool chargeLine(PsBudget* budget, int64_t* left, int64_t amount, int32_t line) {
  if (budget == nullptr) return true;
  if (amount < 0 || amount > *left) {
    *left = 0;
    return refuse(budget, line);
  }
  *left -= amount;
  return true;
}

bool psBudgetChargeMemory(PsBudget* budget, int64_t bytes) {
  if (budget == nullptr) return true;
  if (bytes < 0 || bytes > budget->memoryLimit - budget->memoryHeld) return refuse(budget, PS_BUDGET_MEMORY);
  budget->memoryHeld += bytes;
  return true;
}

void psBudgetCreditMemory(PsBudget* budget, int64_t bytes) {
  if (budget != nullptr) budget->memoryHeld -= bytes;
}

bool psBudgetChargeImageData(PsBudget* budget, int64_t bytes) {
  return chargeLine(budget, budget != nullptr ? &budget->imageDataLeft : nullptr, bytes, PS_BUDGET_IMAGE_DATA);
}

bool psBudgetChargeHeldImage(PsBudget* budget, int64_t bytes) {
  return chargeLine(budget, budget != nullptr ? &budget->heldImageLeft : nullptr, bytes, PS_BUDGET_HELD_IMAGE);
}

void psBudgetCreditHeldImage(PsBudget* budget, int64_t bytes) {
  if (budget != nullptr) budget->heldImageLeft += bytes;
}

bool psBudgetChargePathSegments(PsBudget* budget, int64_t segments) {
  return chargeLine(budget, budget != nullptr ? &budget->pathSegmentsLeft : nullptr, segments, PS_BUDGET_PATH_SEGMENTS);
}

bool psBudgetChargePaintedPixels(PsBudget* budget, int64_t pixels) {
  return chargeLine(budget, budget != nullptr ? &budget->paintedPixelsLeft : nullptr, pixels, PS_BUDGET_PAINTED_PIXELS);
}

bool psBudgetChargeImagePixels(PsBudget* budget, int64_t pixels) {
  return chargeLine(budget, budget != nullptr ? &budget->imagePixelsLeft : nullptr, pixels, PS_BUDGET_IMAGE_PIXELS);
}

// In front of every psBudgetAllocate block: its account and what it was
// charged. 16 bytes keep the caller's memory aligned as the kernel's is.
struct alignas(16) PsChargedBlock {
  PsBudget* budget;
  int32_t charged;
};
static_assert(sizeof(PsChargedBlock) == 16, "the header keeps 16-byte alignment");

void* psBudgetAllocate(PsBudget* budget, int32_t size) {
  if (size < 0 || size > INT32_MAX - int32_t(sizeof(PsChargedBlock))) {
    if (budget != nullptr) refuse(budget, PS_BUDGET_MEMORY);
    return nullptr;
  }
  int32_t total = size + int32_t(sizeof(PsChargedBlock));
  if (!psBudgetChargeMemory(budget, total)) return nullptr;
  PsChargedBlock* block = static_cast<PsChargedBlock*>(KernelAllocate(total));
  if (block == nullptr) {
    psBudgetCreditMemory(budget, total);
    return nullptr;
  }
  block->budget = budget;
  block->charged = total;
  return block + 1;
}

void psBudgetFree(void* memory) {
  if (memory == nullptr) return;
  PsChargedBlock* block = static_cast<PsChargedBlock*>(memory) - 1;
  psBudgetCreditMemory(block->budget, block->charged);
  KernelFree(block);
}

void psArenaRelease(PsArena* arena, PsBudget* budget) {
  PsArenaChunk* chunk = arena->chunks;
  while (chunk != nullptr) {
    PsArenaChunk* next = chunk->next;
    KernelFree(chunk);
    chunk = next;
  }
  psBudgetCreditMemory(budget, arena->taken);
  arena->chunks = nullptr;
  arena->taken = 0;
}

int32_t psTakeSteps(PsMachine* machine) {
  PsBudget* budget = &machine->budget;
  if (budget->stepsLeft <= 0) {
    budget->stepsAtHand = 0;
    refuse(budget, PS_BUDGET_STEPS);
    return PS_REFUSE;
  }
  int32_t taken = budget->stepsLeft > PS_STEPS_AT_HAND ? PS_STEPS_AT_HAND : int32_t(budget->stepsLeft);
  budget->stepsLeft -= taken;
  budget->stepsAtHand = taken - 1;  // the step being taken now
  return PS_OK;
}

int32_t psFail(PsMachine* machine, int32_t resultCode) {
  machine->failure = resultCode;
  return PS_FAIL;
}

// Takes a chunk of `usable` bytes from the kernel within the account.
static PsArenaChunk* newChunk(PsMachine* machine, int32_t usable) {
  int64_t total = int64_t(usable) + int64_t(sizeof(PsArenaChunk));
  PsArenaChunk* chunk = nullptr;
  if (!psBudgetChargeMemory(&machine->budget, total)) {
    machine->failure = 0;
    return nullptr;
  }
  chunk = static_cast<PsArenaChunk*>(KernelAllocate(int32_t(total)));
  if (chunk == nullptr) {
    psBudgetCreditMemory(&machine->budget, total);
    machine->failure = ERR_NO_MEMORY;
    return nullptr;
  }
  machine->arena.taken += total;
  chunk->size = usable;
  chunk->used = 0;
  return chunk;
}
void* psAllocate(PsMachine* machine, int32_t size) {
  void* memory = psAllocateUnzeroed(machine, size);
  if (memory != nullptr) std::memset(memory, 0, size_t(size));
  return memory;
}

void* psAllocateUnzeroed(PsMachine* machine, int32_t size) {
  PsArenaChunk* chunk = machine->arena.chunks;
  unsigned char* memory = nullptr;
  if (size < 0 || int64_t(size) > machine->budget.memoryLimit) {
    refuse(&machine->budget, PS_BUDGET_MEMORY);
    machine->failure = 0;
    return nullptr;
  }
  size = (size + PS_ALIGNMENT - 1) & ~(PS_ALIGNMENT - 1);
  if (size > PS_CHUNK_SIZE / 4) {
    // A chunk of its own, kept behind the current one.
    PsArenaChunk* own = newChunk(machine, size);
    if (own == nullptr) return nullptr;
    own->used = size;
    if (chunk != nullptr) {
      own->next = chunk->next;
      chunk->next = own;
    } else {
      own->next = nullptr;
      machine->arena.chunks = own;
    }
    memory = reinterpret_cast<unsigned char*>(own + 1);
  } else {
    if (chunk == nullptr || chunk->size - chunk->used < size) {
      PsArenaChunk* fresh = newChunk(machine, PS_CHUNK_SIZE);
      if (fresh == nullptr) return nullptr;
      fresh->next = chunk;
      machine->arena.chunks = fresh;
      chunk = fresh;
    }
    memory = reinterpret_cast<unsigned char*>(chunk + 1) + chunk->used;
    chunk->used += size;
  }
  return memory;
}

int32_t psAllocationStatus(PsMachine* machine) {
  return machine->failure == ERR_NO_MEMORY ? int32_t(PS_FAIL) : int32_t(PS_REFUSE);
}

unsigned char* psNewString(PsMachine* machine, int32_t length) {
  return static_cast<unsigned char*>(psAllocate(machine, length > 0 ? length : 1));
}

PsObject* psNewArray(PsMachine* machine, int32_t length) {
  if (length < 0 || length > PS_ARRAY_LIMIT) return nullptr;
  return static_cast<PsObject*>(psAllocate(machine, int32_t(sizeof(PsObject)) * (length > 0 ? length : 1)));
}
