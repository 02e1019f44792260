// The evaluation's budgets and its arena. Arena memory comes from the
// kernel in chunks and is handed out by bumping a pointer; nothing is freed
// before the evaluation ends, when all chunks go back at once. Every chunk
// counts against the memory budget.
#include "psimage/ps_budget.h"

#include <cstring>

#include "interface/codes.h"
#include "kernel/kernel_services.h"
#include "psimage/ps_machine.h"

// Ordinary chunks; a request above a quarter of this gets a chunk of its own.
constexpr int32_t PS_CHUNK_SIZE = 64 * 1024;
constexpr int32_t PS_ALIGNMENT = 8;

void psBudgetForFile(PsBudget* budget, int64_t fileSize) {
  if (fileSize < 0) fileSize = 0;
  budget->stepsLeft = PS_STEP_FLOOR + PS_STEPS_PER_FILE_BYTE * fileSize;
  budget->stepsAtHand = 0;
  budget->memoryLimit = PS_MEMORY_FLOOR + PS_MEMORY_PER_FILE_BYTE * fileSize;
  if (budget->memoryLimit > PS_MEMORY_CEILING) budget->memoryLimit = PS_MEMORY_CEILING;
  budget->imageDataLeft = PS_IMAGE_DATA_FLOOR + PS_IMAGE_DATA_PER_FILE_BYTE * fileSize;
  budget->imagePixelsLeft = PS_IMAGE_PIXEL_FLOOR + PS_IMAGE_PIXELS_PER_FILE_BYTE * fileSize;
}

void psArenaRelease(PsArena* arena) {
  PsArenaChunk* chunk = arena->chunks;
  while (chunk != nullptr) {
    PsArenaChunk* next = chunk->next;
    KernelFree(chunk);
    chunk = next;
  }
  arena->chunks = nullptr;
  arena->taken = 0;
}

int32_t psTakeSteps(PsMachine* machine) {
  PsBudget* budget = &machine->budget;
  if (budget->stepsLeft <= 0) {
    budget->stepsAtHand = 0;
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

// Takes a chunk of `usable` bytes from the kernel within the budget.
static PsArenaChunk* newChunk(PsMachine* machine, int32_t usable) {
  int64_t total = int64_t(usable) + int64_t(sizeof(PsArenaChunk));
  PsArenaChunk* chunk = nullptr;
  if (machine->arena.taken + total > machine->budget.memoryLimit) {
    machine->failure = 0;
    return nullptr;
  }
  chunk = static_cast<PsArenaChunk*>(KernelAllocate(int32_t(total)));
  if (chunk == nullptr) {
    machine->failure = ERR_NO_MEMORY;
    return nullptr;
  }
  machine->arena.taken += total;
  chunk->size = usable;
  chunk->used = 0;
  return chunk;
}

void* psAllocate(PsMachine* machine, int32_t size) {
  PsArenaChunk* chunk = machine->arena.chunks;
  unsigned char* memory = nullptr;
  if (size < 0 || int64_t(size) > machine->budget.memoryLimit) {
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
  std::memset(memory, 0, size_t(size));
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
