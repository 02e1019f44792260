// Budgets of one evaluation, all proportional to the file's size above a
// floor, so that any file ends quickly with a defined answer, and the arena
// that holds every object the program makes.
#pragma once

#include <cstdint>

// Evaluation steps: one per object executed, per procedure call and per
// row of image data. A floor lets small prologue-heavy files run; the rest
// grows with the file.
constexpr int64_t PS_STEP_FLOOR = 2000000;
constexpr int64_t PS_STEPS_PER_FILE_BYTE = 32;
// Arena memory: strings, arrays, dictionaries, names, stream buffers.
constexpr int64_t PS_MEMORY_FLOOR = 8 * 1024 * 1024;
constexpr int64_t PS_MEMORY_PER_FILE_BYTE = 4;
constexpr int64_t PS_MEMORY_CEILING = 256 * 1024 * 1024;
// Bytes of image data the image operators may take from their sources:
// enough for the most a compressing filter can expand its input, and no
// more, so a source that repeats one string cannot claim a huge image.
constexpr int64_t PS_IMAGE_DATA_FLOOR = 16 * 1024 * 1024;
constexpr int64_t PS_IMAGE_DATA_PER_FILE_BYTE = 1100;
// Pixels the image operators may deliver, all images together: the
// data budget bounds the bytes a file's data may expand to, but a 1-bit
// image from a repeated string gives 8 pixels a byte and the host gets
// each of them, so the pixels are bounded too. The floor takes a page at
// 600 dpi (A4, 35 Mpixels) from any file; above it a file delivers at most
// 1024 pixels per byte it holds, more than the best compression of a
// photograph gives.
constexpr int64_t PS_IMAGE_PIXEL_FLOOR = 64 * 1024 * 1024;
constexpr int64_t PS_IMAGE_PIXELS_PER_FILE_BYTE = 1024;
// Images that must be held whole before their first row can be delivered
// (drawn bottom-up or turned by 90 degrees) may take at most this much.
constexpr int64_t PS_HELD_IMAGE_CEILING = 128 * 1024 * 1024;

struct PsArenaChunk {
  PsArenaChunk* next;
  int32_t size;  // usable bytes after the header
  int32_t used;
};

struct PsArena {
  PsArenaChunk* chunks;  // newest first; the first one is bump-allocated from
  int64_t taken;         // bytes taken from the kernel
};

struct PsBudget {
  int64_t stepsLeft;     // steps not yet handed to stepsAtHand
  int32_t stepsAtHand;   // steps taken from stepsLeft, spent one by one without 64-bit arithmetic
  int64_t memoryLimit;
  int64_t imageDataLeft;
  int64_t imagePixelsLeft;
};

// The budgets for a file of `fileSize` bytes.
void psBudgetForFile(PsBudget* budget, int64_t fileSize);
// Frees every chunk of the arena.
void psArenaRelease(PsArena* arena);
