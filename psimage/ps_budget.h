// The account of one evaluation: every cost a file can cause is charged to
// one record, and every part of the evaluator (the arena, the streams, the
// decode filters and their decoders, the image operators) holds a pointer
// to it. Each line of the account is proportional to the file's size above
// a floor, so that any file ends quickly with a defined answer whatever it
// does with what it holds; memory is credited back when it is freed, so a
// file pays for what it holds at once, not for what it ever held.
#pragma once

#include <cstdint>

// Evaluation steps: one per object executed, per procedure call and per
// row of image data. A floor lets small prologue-heavy files run; the rest
// grows with the file. Data that the file's own procedures decode takes
// the most steps per byte: pnmtops -rle stores each sample of a repeat
// with a procedure call of its own, 128 samples for 4 digits, about 257
// steps per byte for an image of one colour (ImageMagick's level-1 RLE
// procedure, 189); the share leaves them half as much again. A loop that
// never ends still stops after this many steps per byte of its file.
constexpr int64_t PS_STEP_FLOOR = 2000000;
constexpr int64_t PS_STEPS_PER_FILE_BYTE = 384;
// Memory held at once: arena chunks (strings, arrays, dictionaries, names),
// stream buffers, decode filters' state and their decoders' memory. The
// share per byte leaves room for a progressive JPEG's coefficient buffers,
// 2 bytes per sample, of which a well-compressed photograph holds about a
// tenth of a byte.
constexpr int64_t PS_MEMORY_FLOOR = 8 * 1024 * 1024;
constexpr int64_t PS_MEMORY_PER_FILE_BYTE = 32;
constexpr int64_t PS_MEMORY_CEILING = 256 * 1024 * 1024;
// Bytes of decoded data: what every decode filter delivers, and what the
// image operators take from strings and procedures (which can hand out one
// string again and again). Enough for the most a compressing filter can
// expand its input, and no more, so a file cannot claim a huge image, nor
// decode the same small string over and over, whatever it holds.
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
// Room for the page renderer: path segments built and pixels painted.
constexpr int64_t PS_PATH_SEGMENT_FLOOR = 100000;
constexpr int64_t PS_PATH_SEGMENTS_PER_FILE_BYTE = 1;
constexpr int64_t PS_PAINTED_PIXEL_FLOOR = 64 * 1024 * 1024;
constexpr int64_t PS_PAINTED_PIXELS_PER_FILE_BYTE = 1100;

// The line of the account that ran out first.
enum PsBudgetLine : int32_t {
  PS_BUDGET_OPEN = 0,  // nothing ran out
  PS_BUDGET_STEPS,
  PS_BUDGET_MEMORY,
  PS_BUDGET_IMAGE_DATA,
  PS_BUDGET_HELD_IMAGE,
  PS_BUDGET_PATH_SEGMENTS,
  PS_BUDGET_PAINTED_PIXELS,
  PS_BUDGET_IMAGE_PIXELS,
};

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
  int64_t memoryHeld;    // bytes held now: arena chunks, buffers, filters, decoders
  int64_t imageDataLeft;
  int64_t heldImageLeft;
  int64_t pathSegmentsLeft;
  int64_t paintedPixelsLeft;
  int64_t imagePixelsLeft; // pixels the image operators may deliver
  int32_t spent;         // PsBudgetLine: the first line that ran out; the evaluation ends with a refusal
};

// The floors of the account's lines, and the steps' share per file byte.
// A file's budgets are its floors plus the per-byte shares of its size.
// The evaluator's entries use PS_BUDGET_FLOORS; a fuzz target may give
// smaller ones so that each of its inputs ends quickly (nothing a file or
// a host says reaches them).
struct PsBudgetFloors {
  int64_t steps;
  int64_t memory;
  int64_t imageData;
  int64_t stepsPerFileByte;
};
constexpr PsBudgetFloors PS_BUDGET_FLOORS = {PS_STEP_FLOOR, PS_MEMORY_FLOOR, PS_IMAGE_DATA_FLOOR,
                                             PS_STEPS_PER_FILE_BYTE};

// The account for a file of `fileSize` bytes, over the given floors.
void psBudgetForFile(PsBudget* budget, int64_t fileSize, const PsBudgetFloors& floors = PS_BUDGET_FLOORS);
// Frees every chunk of the arena and credits it to the account.
void psArenaRelease(PsArena* arena, PsBudget* budget);

// Charges `bytes` of memory held; false (and the account marked spent)
// when the memory line has no room. A null account takes any charge.
bool psBudgetChargeMemory(PsBudget* budget, int64_t bytes);
// Gives back memory charged before.
void psBudgetCreditMemory(PsBudget* budget, int64_t bytes);
// Charges `bytes` of decoded data; false (and the account spent) when the
// line is used up. A null account takes any charge.
bool psBudgetChargeImageData(PsBudget* budget, int64_t bytes);
// Charges and credits image rows held whole (see PS_HELD_IMAGE_CEILING).
bool psBudgetChargeHeldImage(PsBudget* budget, int64_t bytes);
void psBudgetCreditHeldImage(PsBudget* budget, int64_t bytes);
// Charges path segments and painted pixels (the page renderer's lines).
bool psBudgetChargePathSegments(PsBudget* budget, int64_t segments);
bool psBudgetChargePaintedPixels(PsBudget* budget, int64_t pixels);
// Charges the pixels an image operator is about to deliver (see
// PS_IMAGE_PIXEL_FLOOR).
bool psBudgetChargeImagePixels(PsBudget* budget, int64_t pixels);
// True once a line ran out: every failure after it is that refusal.
inline bool psBudgetSpent(const PsBudget* budget) { return budget != nullptr && budget->spent != PS_BUDGET_OPEN; }

// Kernel memory charged to `budget` (null: to nobody): `size` bytes, not
// zeroed, or null when the account or the kernel says no. The block
// remembers its account and its size, so psBudgetFree needs neither: a
// decoder's state can be freed by code that never saw the account.
void* psBudgetAllocate(PsBudget* budget, int32_t size);
// Frees a block from psBudgetAllocate and credits its account; null is ignored.
void psBudgetFree(void* memory);
