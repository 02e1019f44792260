// The section hooks and their installation through the kernel's hook
// exchange. One SectionContext serves a whole redirection: begin finds (and
// if need be creates) the thread's block; the hooks and end look it up
// without creating, which gives the very block begin used: only begin
// fills an empty slot, and a redirection on the shared fallback block
// points the thread's slot at that block until it ends. It also holds the
// fallback lock from begin to end, so two threads on that block never mix
// their sections or their saved hooks.
#include "preview/section_redirection.h"

#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "platform/platform.h"

namespace {

// The hook that reaches the real file: the seek in force before begin.
KernelSeekHook previousSeek(const unsigned char* context) {
  return recordGetPointer<KernelSeekHook>(context, SectionContextField::seekSlot);
}

// Shifts with 32-bit wrap-around instead of signed overflow.
int32_t addWrapping(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Unshifts with 32-bit wrap-around instead of signed overflow.
int32_t subtractWrapping(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Opening yields the file that is already open, positioned at the section
// start; the name, flags and permission are not looked at, nor is the
// result of the positioning seek.
int32_t FLT_CALL SectionOpenHook(const char* fileName, int32_t flags, int32_t permission, int32_t hookValue) {
  const unsigned char* context = static_cast<const unsigned char*>(currentBlock());
  int32_t handle = recordGet32(context, SectionContextField::handle);
  KernelSeekHook seek = previousSeek(context);
  if (seek != nullptr) seek(handle, recordGet32(context, SectionContextField::sectionOffset), KERNEL_SEEK_SET, hookValue);
  return handle;
}

// Seeks within the section. From the start: shifted by the section
// offset. From the end: always the section end, whatever the offset asked.
// From the current position: passed through. The handle asked for is
// replaced by the context's. The position reported is relative to the
// section start; a failed seek keeps a negative result, even where
// subtracting the offset (a section offset read as negative) would have
// turned it into a plausible position.
int32_t FLT_CALL SectionSeekHook(int32_t handle, int32_t offset, int32_t origin, int32_t hookValue) {
  const unsigned char* context = static_cast<const unsigned char*>(currentBlock());
  int32_t sectionOffset = recordGet32(context, SectionContextField::sectionOffset);
  int32_t sectionLength = recordGet32(context, SectionContextField::sectionLength);
  KernelSeekHook seek = previousSeek(context);
  int32_t position;
  int32_t reported;
  if (seek == nullptr) return -1;
  if (origin == KERNEL_SEEK_SET) {
    offset = addWrapping(offset, sectionOffset);
  } else if (origin == KERNEL_SEEK_END) {
    offset = addWrapping(sectionOffset, sectionLength);
    origin = KERNEL_SEEK_SET;
  }
  position = seek(recordGet32(context, SectionContextField::handle), offset, origin, hookValue);
  reported = subtractWrapping(position, sectionOffset);
  if (position < 0 && reported >= 0) reported = position;
  return reported;
}

// The file belongs to whoever opened it: a sibling's close leaves it open.
int32_t FLT_CALL SectionCloseHook(int32_t handle, int32_t hookValue) { return 0; }

// Swaps the context's three slots with the calling thread's hooks.
void exchangeHooks(unsigned char* context) {
  KernelExchangeIoHooks(context + SectionContextField::openSlot, nullptr, nullptr,
                        context + SectionContextField::seekSlot, context + SectionContextField::closeSlot, 0);
}

// True while a redirection is in force on the context: between begin and
// end its seek slot holds the hook that was in force before, which is never
// the section's own seek hook; before the first begin the slot is empty,
// and after end it holds the section's hook again.
bool redirectionInForce(const unsigned char* context) {
  KernelSeekHook held = previousSeek(context);
  return held != nullptr && held != SectionSeekHook;
}

}  // namespace

// Fills the thread's context with the section and the three section hooks
// and exchanges them for the hooks in force, which the slots then keep.
// On the fallback block the fallback lock is taken first and held until
// endRedirection, and the thread's slot points at the fallback block for
// as long: a later begin on this thread (a host that calls the module
// again from inside a sibling, once the kernel can make blocks again)
// then finds the fallback block, sees the redirection in force and is
// refused, instead of filling a fresh block and chaining the section's
// seek hook to itself. A begin on a thread whose redirection is in force
// is refused in the same way on the thread's own block; on the fallback
// block it is refused before the lock, which the thread holds itself.
// A slot that cannot point at the fallback block refuses the begin too.
bool beginRedirection(int32_t handle, int32_t sectionOffset, int32_t sectionLength) {
  unsigned char* context = static_cast<unsigned char*>(findBlock());
  bool onFallback = isFallbackBlock(context);
  if (onFallback && holdsFallbackBlock()) return false;  // this thread's redirection runs on it
  if (onFallback && !platformLock(PLATFORM_LOCK_FALLBACK)) return false;
  if (onFallback && !claimFallbackBlock()) {
    platformUnlock(PLATFORM_LOCK_FALLBACK);
    return false;
  }
  if (redirectionInForce(context)) {
    if (onFallback) {
      releaseFallbackBlock();
      platformUnlock(PLATFORM_LOCK_FALLBACK);
    }
    return false;
  }
  recordSet32(context, SectionContextField::sectionLength, sectionLength);
  recordSet32(context, SectionContextField::handle, handle);
  recordSet32(context, SectionContextField::sectionOffset, sectionOffset);
  recordSetPointer<KernelOpenHook>(context, SectionContextField::openSlot, SectionOpenHook);
  recordSetPointer<KernelSeekHook>(context, SectionContextField::seekSlot, SectionSeekHook);
  recordSetPointer<KernelCloseHook>(context, SectionContextField::closeSlot, SectionCloseHook);
  exchangeHooks(context);
  return true;
}

// The same exchange once more puts the saved hooks back and the section
// hooks into the slots; the fallback lock, if held, is given back.
void endRedirection(void) {
  unsigned char* context = static_cast<unsigned char*>(currentBlock());
  exchangeHooks(context);
  if (isFallbackBlock(context)) {
    releaseFallbackBlock();
    platformUnlock(PLATFORM_LOCK_FALLBACK);
  }
}
