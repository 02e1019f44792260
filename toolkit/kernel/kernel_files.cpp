// Files of the kernel stand-in on the real file system. A handle is a
// small non-negative index in a table of slots; closed slots are reused.
// Each slot has its own lock and lives as long as the process, so a call
// takes one lock and no reference count, and several threads can work on
// different handles (or the same one) at once.
//
// Reads are buffered per handle, so that one-byte reads cost a call and not
// a system call. A thread that uses a handle nobody else uses gets a lease
// on it: while it holds the lease, reads it can serve from the buffer and
// writes that only add to the gathered bytes take no lock at all (see
// "Read leases" below). Writes to a regular file are gathered per handle up
// to 512 KiB, but a write is taken into the gathering buffer only when the file
// system has set aside the space for it (fallocate, keeping the file size)
// and the process's file-size limit lets it through; any other write goes
// straight to write(2) after the gathered bytes. So a full disk and a
// file-size limit are reported by the very call whose bytes do not fit, as
// without gathering, and the gathered bytes go out before any read, any
// seek to the end, any write elsewhere and the close.
#define _FILE_OFFSET_BITS 64
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // fallocate
#endif

#include <fcntl.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "toolkit/kernel/kernel_internal.h"

// Valgrind's race checkers cannot see the ordering the lease protocol
// builds from its two flags and membarrier; these annotations tell them.
// Without Valgrind's headers they compile to nothing.
#if defined(__has_include)
#if __has_include(<valgrind/helgrind.h>)
#include <valgrind/helgrind.h>
#define KERNEL_LEASE_ANNOTATIONS 1
#endif
#endif
#ifndef KERNEL_LEASE_ANNOTATIONS
#define ANNOTATE_HAPPENS_BEFORE(address) ((void)0)
#define ANNOTATE_HAPPENS_AFTER(address) ((void)0)
#define ANNOTATE_BENIGN_RACE_SIZED(address, size, text) ((void)(address))
#endif

namespace {

constexpr int32_t HANDLE_TABLE_SIZE = 4096;
constexpr int32_t READ_BUFFER_SIZE = 16384;
// Writes gathered per handle before they go out in one write(2); a save
// of 32 MB of text then makes about 60 writes.
constexpr int32_t GATHER_BUFFER_SIZE = 512 * 1024;
// Space set aside ahead of the gathered writes at each reservation, so a
// file written line by line costs one fallocate per megabyte.
constexpr int64_t RESERVE_AHEAD = 1 << 20;
constexpr int64_t POSITION_LIMIT = INT32_MAX;  // positions are signed 32-bit

// Open flag bits the kernel knows; any other bit makes the open fail.
constexpr int32_t KERNEL_OPEN_WRITE_ONLY = 0x0001;
constexpr int32_t KNOWN_OPEN_FLAGS = KERNEL_OPEN_BINARY | KERNEL_OPEN_TRUNCATE | KERNEL_OPEN_CREATE |
                                     KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_WRITE_ONLY;

// One slot of the handle table. `inUse` is changed only with both the
// table lock and the slot's lock held, so either lock is enough to read it.
// `logicalPosition` is where the caller stands; `systemPosition` is the
// descriptor's own offset (-1: unknown), so the descriptor is moved only
// when an operation really touches the file. The read buffer holds the
// bytes at [bufferStart, bufferStart + bufferLength). The gathered writes
// are the bytes at [gatherStart, gatherStart + gatherLength), not yet
// written; [reservedStart, reservedEnd) is the space fallocate set aside.
struct OpenFile {
  std::mutex lock;
  std::atomic<int32_t> leaseHolder{0};  // token of the thread that may read without the lock; 0: none
  std::atomic<int32_t> leaseBusy{0};    // the holder is inside a lock-free read
  bool leasesRefused = false;           // other threads used the handle: no lease until it closes
  // The unread part of the read buffer at the caller's position, kept
  // whenever the lock is released (both null: none), so that a lease read
  // is a pointer comparison and a copy. While the lock is free, a lease
  // holder may advance `windowNext`; logicalPosition follows it when the
  // lock is next taken.
  const unsigned char* windowNext = nullptr;
  const unsigned char* windowEnd = nullptr;
  bool inUse = false;
  int descriptor = -1;
  bool readable = false;
  bool writable = false;
  bool seekable = false;
  bool gathering = false;  // a regular file whose writes may be gathered
  int64_t logicalPosition = 0;
  int64_t systemPosition = 0;
  int64_t bufferStart = 0;
  int32_t bufferLength = 0;
  std::unique_ptr<unsigned char[]> buffer;
  std::unique_ptr<unsigned char[]> gather;
  int64_t gatherStart = 0;
  int32_t gatherLength = 0;
  int64_t reservedStart = 0;
  int64_t reservedEnd = 0;
  int64_t sizeLimit = 0;  // the file-size limit read at the latest reservation
};

std::mutex handleTableLock;
OpenFile fileSlots[HANDLE_TABLE_SIZE];

// ---- Read leases ---------------------------------------------------------
//
// Every lock costs an atomic read-modify-write, which on its own is more
// than a one-byte read from the buffer should cost. So a thread that reads
// a handle while no other thread uses it is given a lease (under the lock):
// its later reads that the buffer can serve check two flags and take no
// lock, and so do its writes that only add to the gathered bytes. The
// holder marks itself busy, then checks that it still holds the
// lease; any other thread that takes the handle's lock first withdraws the
// lease, then makes every thread of the process pass a full memory barrier
// (membarrier), then waits until the holder is not busy. Either the holder
// sees the lease gone and takes the lock, or the other thread sees it busy
// and waits for the few instructions of its read: in both cases the two
// never touch the handle at once. A handle once shared gets no lease again
// until it is closed, so threads that share a handle pay the barrier once.
// (A read that races the close of its own handle, which no caller may do,
// could still be inside its lease read when the slot is reused.)
// Without membarrier (other systems, old kernels) no lease is given.

// A thread's token, from 1 up (NO_LEASE_TOKEN until the thread is first
// given a lease; it never equals a holder, and 0 stands for none). The
// initial-exec model makes it one segment-relative load.
constexpr int32_t NO_LEASE_TOKEN = -1;
#if defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local int32_t threadLeaseToken = NO_LEASE_TOKEN;
std::atomic<int32_t> lastLeaseToken{0};

// True when Valgrind runs the process: only then are the lease
// annotations worth their instructions. Set at the first registration.
bool underRaceChecker = false;

// 1 when membarrier's expedited private barrier is registered, -1 when it
// is unavailable, 0 before the first try (under the table lock).
int32_t barrierState = 0;

// Registers for membarrier once; called with the table lock held.
void prepareBarrier() {
  if (barrierState != 0) return;
  barrierState = -1;
#ifdef KERNEL_LEASE_ANNOTATIONS
  underRaceChecker = RUNNING_ON_VALGRIND != 0;
#endif
  // The two flags are read without a lock by design.
  for (OpenFile& slot : fileSlots) {
    ANNOTATE_BENIGN_RACE_SIZED(&slot.leaseHolder, sizeof slot.leaseHolder, "read lease holder");
    ANNOTATE_BENIGN_RACE_SIZED(&slot.leaseBusy, sizeof slot.leaseBusy, "read lease busy flag");
  }
#if defined(__linux__) && defined(__NR_membarrier)
  long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
      syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0)
    barrierState = 1;
#endif
}

// A full memory barrier on every running thread of the process.
void barrierOnEveryThread() {
#if defined(__linux__) && defined(__NR_membarrier)
  syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
#endif
}

// Called with the handle's lock held by every operation: a lease held by
// another thread is withdrawn, and the handle gets no lease again.
void withdrawOtherLease(OpenFile* file) {
  int32_t holder = file->leaseHolder.load(std::memory_order_relaxed);
  if (holder == 0 || holder == threadLeaseToken) return;
  file->leasesRefused = true;
  file->leaseHolder.store(0, std::memory_order_relaxed);
  barrierOnEveryThread();
  while (file->leaseBusy.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  ANNOTATE_HAPPENS_AFTER(&file->leaseBusy);
}

// Gives the calling thread the handle's lease after a locked read or a
// gathered write, when nobody else has used the handle since it was opened.
void offerLease(OpenFile* file) {
  if (barrierState != 1 || file->leasesRefused || file->leaseHolder.load(std::memory_order_relaxed) != 0) return;
  if (threadLeaseToken == NO_LEASE_TOKEN) threadLeaseToken = lastLeaseToken.fetch_add(1) + 1;
  file->leaseHolder.store(threadLeaseToken, std::memory_order_relaxed);
}

// Tells the race checkers that the holder's lease read or write happens
// before whatever the thread that waits for it next does. Out of line, so
// the lease paths keep few registers and no stack frame.
__attribute__((noinline)) void annotateLeaseRelease(OpenFile* file) { ANNOTATE_HAPPENS_BEFORE(&file->leaseBusy); }

// A read without the lock: only for the lease holder, only with no fault
// armed, and only for bytes the window holds. Returns the count read, or
// -1 when the read must take the lock.
inline __attribute__((always_inline)) int32_t readWithLease(int32_t handle, void* target, int32_t count) {
  int32_t result = -1;
  int32_t token = threadLeaseToken;
  OpenFile* file;
  if (uint32_t(handle) >= uint32_t(HANDLE_TABLE_SIZE) || target == nullptr) return -1;
  file = &fileSlots[handle];
  // Only the holder ever writes the busy flag.
  if (file->leaseHolder.load(std::memory_order_relaxed) != token) return -1;
  file->leaseBusy.store(1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the barrier of the other side does the rest
  if (file->leaseHolder.load(std::memory_order_relaxed) == token &&
      kernelArmedFaultCount.load(std::memory_order_relaxed) == 0) {
    const unsigned char* next = file->windowNext;
    // One unsigned comparison refuses counts of 0 and below as well.
    if (uint32_t(count - 1) < uint32_t(file->windowEnd - next)) {
      if (count == 1) {
        *static_cast<unsigned char*>(target) = *next;
      } else {
        std::memcpy(target, next, size_t(count));
      }
      file->windowNext = next + count;
      result = count;
    }
  }
  if (underRaceChecker) annotateLeaseRelease(file);
  file->leaseBusy.store(0, std::memory_order_release);
  return result;
}

// A write without the lock: only for the lease holder, only with no fault
// armed, and only when the bytes continue the gathered ones, fit beside
// them and lie inside the space set aside and under the size limit (see
// gatherWrite). Returns the count taken, or -1 when the write must take
// the lock.
inline __attribute__((always_inline)) int32_t writeWithLease(int32_t handle, const void* source, int32_t count) {
  int32_t result = -1;
  int32_t token = threadLeaseToken;
  OpenFile* file;
  if (uint32_t(handle) >= uint32_t(HANDLE_TABLE_SIZE) || source == nullptr || count <= 0) return -1;
  file = &fileSlots[handle];
  if (file->leaseHolder.load(std::memory_order_relaxed) != token) return -1;
  file->leaseBusy.store(1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (file->leaseHolder.load(std::memory_order_relaxed) == token &&
      kernelArmedFaultCount.load(std::memory_order_relaxed) == 0 && file->gatherLength > 0 &&
      count <= GATHER_BUFFER_SIZE - file->gatherLength &&
      file->logicalPosition == file->gatherStart + file->gatherLength) {
    int64_t end = file->logicalPosition + count;
    if (end <= file->reservedEnd && end <= file->sizeLimit) {
      std::memcpy(file->gather.get() + file->gatherLength, source, size_t(count));
      file->gatherLength += count;
      file->logicalPosition = end;
      result = count;
    }
  }
  if (underRaceChecker) annotateLeaseRelease(file);
  file->leaseBusy.store(0, std::memory_order_release);
  return result;
}

// Locks and returns the slot of an open `handle`, or null (nothing locked).
// A lease another thread holds on it is withdrawn first.
OpenFile* lockOpenFile(int32_t handle) {
  OpenFile* file = nullptr;
  if (handle < 0 || handle >= HANDLE_TABLE_SIZE) return nullptr;
  file = &fileSlots[handle];
  file->lock.lock();
  withdrawOtherLease(file);
  if (!file->inUse) {
    file->lock.unlock();
    file = nullptr;
  } else if (file->windowNext != nullptr) {
    file->logicalPosition = file->bufferStart + (file->windowNext - file->buffer.get());
  }
  return file;
}

// Sets the window for the caller's position and releases the lock. Only
// reads of a file without gathered writes are served from it.
void unlockOpenFile(OpenFile* file) {
  file->windowNext = nullptr;
  file->windowEnd = nullptr;
  if (file->inUse && file->gatherLength == 0 && file->bufferLength > 0 &&
      file->logicalPosition >= file->bufferStart && file->logicalPosition < file->bufferStart + file->bufferLength) {
    file->windowNext = file->buffer.get() + (file->logicalPosition - file->bufferStart);
    file->windowEnd = file->buffer.get() + file->bufferLength;
  }
  file->lock.unlock();
}

// Puts a newly opened descriptor into the lowest free slot; returns the
// handle, or -1 when the table is full.
int32_t registerOpenFile(int descriptor, bool readable, bool writable, bool seekable, bool regular) {
  int32_t handle = -1;
  std::lock_guard<std::mutex> guard(handleTableLock);
  prepareBarrier();
  for (int32_t slot = 0; slot < HANDLE_TABLE_SIZE; ++slot) {
    OpenFile* file = &fileSlots[slot];
    if (file->inUse) continue;
    std::lock_guard<std::mutex> slotGuard(file->lock);
    withdrawOtherLease(file);
    file->leaseHolder.store(0, std::memory_order_relaxed);
    file->leasesRefused = false;
    file->windowNext = nullptr;
    file->windowEnd = nullptr;
    file->descriptor = descriptor;
    file->readable = readable;
    file->writable = writable;
    file->seekable = seekable;
    file->gathering = writable && seekable && regular;
    file->logicalPosition = 0;
    file->systemPosition = 0;
    file->bufferStart = 0;
    file->bufferLength = 0;
    file->gatherStart = 0;
    file->gatherLength = 0;
    file->reservedStart = 0;
    file->reservedEnd = 0;
    file->sizeLimit = 0;
    file->inUse = true;
    handle = slot;
    break;
  }
  return handle;
}

// Moves the descriptor to `position` before a system read or write.
// Returns 0 on success, -1 when the descriptor cannot be moved.
int32_t moveDescriptorTo(OpenFile* file, int64_t position) {
  if (file->systemPosition == position) return 0;
  if (!file->seekable) return -1;
  if (lseek(file->descriptor, off_t(position), SEEK_SET) < 0) {
    file->systemPosition = -1;
    return -1;
  }
  file->systemPosition = position;
  return 0;
}

// Moves the descriptor to the caller's position.
int32_t syncSystemPosition(OpenFile* file) { return moveDescriptorTo(file, file->logicalPosition); }

// write(2) at the descriptor's position until every byte is out or the
// system refuses. Returns the bytes that reached the file; `failed` tells
// whether the system reported an error.
int32_t writeSystem(OpenFile* file, const unsigned char* source, int32_t count, bool* failed) {
  int32_t written = 0;
  *failed = false;
  while (written < count) {
    ssize_t put = write(file->descriptor, source + written, size_t(count - written));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *failed = put < 0;
      if (put < 0) file->systemPosition = -1;
      break;
    }
    written += int32_t(put);
    file->systemPosition += put;
  }
  return written;
}

// Writes out the gathered bytes. Their space was set aside and the size
// limit checked when they were taken, so only a failing device can make
// this fall short; the bytes are then dropped and the call that asked for
// the flush fails. Returns 0, or -1.
int32_t flushGathered(OpenFile* file) {
  int32_t length = file->gatherLength;
  bool failed = false;
  if (length == 0) return 0;
  file->gatherLength = 0;
  if (moveDescriptorTo(file, file->gatherStart) != 0) return -1;
  return writeSystem(file, file->gather.get(), length, &failed) == length ? 0 : -1;
}

// Gives back the space set aside beyond the end of the file, so a closed
// file holds no more blocks than its bytes need.
void releaseReservation(OpenFile* file) {
#ifdef FALLOC_FL_KEEP_SIZE
  struct stat status;
  if (file->reservedEnd > file->reservedStart && fstat(file->descriptor, &status) == 0) {
    int64_t from = int64_t(status.st_size) > file->reservedStart ? int64_t(status.st_size) : file->reservedStart;
    if (file->reservedEnd > from)
      fallocate(file->descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(from), off_t(file->reservedEnd - from));
  }
#endif
  file->reservedStart = 0;
  file->reservedEnd = 0;
}

// True when the bytes [logicalPosition, end) may be gathered: they lie
// under the file-size limit and the file system has set their space aside.
// The limit is read again at each reservation. A file system that cannot
// reserve space makes the handle write straight through from then on.
bool spaceSetAside(OpenFile* file, int64_t end) {
#ifdef FALLOC_FL_KEEP_SIZE
  int64_t start = file->logicalPosition;
  int64_t ahead = end + RESERVE_AHEAD;
  struct rlimit limit;
  if (start >= file->reservedStart && end <= file->reservedEnd) return end <= file->sizeLimit;
  file->sizeLimit = POSITION_LIMIT;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < rlim_t(POSITION_LIMIT))
    file->sizeLimit = int64_t(limit.rlim_cur);  // under FALLOC_FL_KEEP_SIZE, so only where getrlimit is
  if (end > file->sizeLimit) return false;
  if (ahead > POSITION_LIMIT) ahead = POSITION_LIMIT;
  if (fallocate(file->descriptor, FALLOC_FL_KEEP_SIZE, off_t(start), off_t(ahead - start)) != 0) {
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) {
      file->gathering = false;
      return false;
    }
    // Not enough room for the look-ahead: try for just these bytes.
    ahead = end;
    if (fallocate(file->descriptor, FALLOC_FL_KEEP_SIZE, off_t(start), off_t(ahead - start)) != 0) return false;
  }
  file->reservedStart = start;
  file->reservedEnd = ahead;
  return true;
#else
  file->gathering = false;
  return false;
#endif
}

// read(2) until `count` bytes, the end of the file or an error. Returns
// the bytes read, or -1 when an error came before any byte.
int32_t readSystem(OpenFile* file, unsigned char* target, int32_t count) {
  int32_t total = 0;
  bool failed = false;
  while (total < count) {
    ssize_t got = read(file->descriptor, target + total, size_t(count - total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed = true;
      file->systemPosition = -1;
      break;
    }
    if (got == 0) break;
    total += int32_t(got);
    file->systemPosition += got;
  }
  if (failed && total == 0) return -1;
  return total;
}

// Fills the read buffer from the caller's position. Returns the bytes now
// buffered (0 at the end of the file), or -1 on failure.
int32_t refillBuffer(OpenFile* file) {
  int32_t got;
  if (!file->buffer) file->buffer.reset(new (std::nothrow) unsigned char[READ_BUFFER_SIZE]);
  if (!file->buffer) return -1;
  file->bufferLength = 0;
  if (syncSystemPosition(file) != 0) return -1;
  got = readSystem(file, file->buffer.get(), READ_BUFFER_SIZE);
  if (got < 0) return -1;
  file->bufferStart = file->logicalPosition;
  file->bufferLength = got;
  return got;
}

// The buffered read behind KernelRead, on a locked file: serves what the
// buffer holds, reads large remainders straight into the caller's memory
// and refills the buffer for small ones. Gathered writes go out first, so
// a read sees every byte written before it.
int32_t readLocked(OpenFile* file, unsigned char* target, int32_t count) {
  int32_t delivered = 0;
  bool failed = false;
  int64_t room = POSITION_LIMIT - file->logicalPosition;
  if (room <= 0) return 0;
  if (count > room) count = int32_t(room);
  if (flushGathered(file) != 0) return -1;
  while (delivered < count) {
    int64_t bufferEnd = file->bufferStart + file->bufferLength;
    int32_t remaining = count - delivered;
    if (file->bufferLength > 0 && file->logicalPosition >= file->bufferStart && file->logicalPosition < bufferEnd) {
      int32_t available = int32_t(bufferEnd - file->logicalPosition);
      int32_t take = remaining < available ? remaining : available;
      std::memcpy(target + delivered, file->buffer.get() + (file->logicalPosition - file->bufferStart), size_t(take));
      delivered += take;
      file->logicalPosition += take;
      continue;
    }
    if (remaining >= READ_BUFFER_SIZE) {
      int32_t got;
      if (syncSystemPosition(file) != 0) {
        failed = true;
        break;
      }
      got = readSystem(file, target + delivered, remaining);
      if (got < 0) {
        failed = true;
        break;
      }
      delivered += got;
      file->logicalPosition += got;
      break;  // the system read went as far as the file allows
    }
    {
      int32_t got = refillBuffer(file);
      if (got < 0) {
        failed = true;
        break;
      }
      if (got == 0) break;  // end of the file
    }
  }
  if (failed && delivered == 0) return -1;
  return delivered;
}

// Takes a write into the gathering buffer when it continues the gathered
// bytes, fits beside them and its space is set aside; gathered bytes that
// it cannot join go out first. Returns 1 when the bytes were taken, 0 when
// they must be written straight through, -1 when gathered bytes could not
// be written out.
int32_t gatherWrite(OpenFile* file, const unsigned char* source, int32_t count) {
  int64_t end = file->logicalPosition + count;
  bool continues = file->gatherLength > 0 && file->logicalPosition == file->gatherStart + file->gatherLength;
  if (!file->gathering || count > GATHER_BUFFER_SIZE) return flushGathered(file);
  if (file->gatherLength > 0 && (!continues || file->gatherLength + count > GATHER_BUFFER_SIZE)) {
    if (flushGathered(file) != 0) return -1;
  }
  if (!spaceSetAside(file, end)) return flushGathered(file);
  if (!file->gather) file->gather.reset(new (std::nothrow) unsigned char[GATHER_BUFFER_SIZE]);
  if (!file->gather) return flushGathered(file);
  if (file->gatherLength == 0) file->gatherStart = file->logicalPosition;
  std::memcpy(file->gather.get() + file->gatherLength, source, size_t(count));
  file->gatherLength += count;
  file->logicalPosition = end;
  return 1;
}

// The write behind KernelWrite, on a locked file: gathered when it can be
// (see gatherWrite), else write(2) until every byte is out or the system
// refuses. Returns the bytes taken or written, or -1 when none got through
// and the system failed.
int32_t writeLocked(OpenFile* file, const unsigned char* source, int32_t count) {
  int32_t written = 0;
  int32_t gathered = 0;
  bool failed = false;
  int64_t room = POSITION_LIMIT - file->logicalPosition;
  file->bufferLength = 0;  // the bytes about to change may be buffered
  if (room < count) count = room > 0 ? int32_t(room) : 0;
  if (count == 0) return 0;
  gathered = gatherWrite(file, source, count);
  if (gathered < 0) return -1;
  if (gathered > 0) return count;
  if (syncSystemPosition(file) != 0) return -1;
  written = writeSystem(file, source, count, &failed);
  file->logicalPosition += written;
  if (failed && written == 0) return -1;
  return written;
}

// Turns the kernel's open flags into open(2) flags; -1 for a combination
// that cannot be honoured (unknown bits, both access bits, truncating a
// file opened only for reading).
int mapOpenFlags(int32_t flags, bool* readable, bool* writable) {
#if defined(_WIN32)
  // Binary: without it the C runtime turns LF into CR LF and stops reading
  // at a ^Z. Not inherited by child processes, as O_CLOEXEC on POSIX.
  int systemFlags = O_BINARY | O_NOINHERIT;
#else
  int systemFlags = O_CLOEXEC | O_NOCTTY;
#endif
  bool readWrite = (flags & KERNEL_OPEN_READ_WRITE) != 0;
  bool writeOnly = (flags & KERNEL_OPEN_WRITE_ONLY) != 0;
  if ((flags & ~KNOWN_OPEN_FLAGS) != 0 || (readWrite && writeOnly)) return -1;
  if (readWrite) {
    systemFlags |= O_RDWR;
  } else if (writeOnly) {
    systemFlags |= O_WRONLY;
  } else {
    systemFlags |= O_RDONLY;
  }
  *readable = !writeOnly;
  *writable = readWrite || writeOnly;
  if (flags & KERNEL_OPEN_TRUNCATE) {
    if (!*writable) return -1;
    systemFlags |= O_TRUNC;
  }
  if (flags & KERNEL_OPEN_CREATE) systemFlags |= O_CREAT;
  return systemFlags;
}

// open(2) by name. On Windows a name that is valid UTF-8 and not plain
// ASCII is opened by its wide form (kernel_wide_names_win32.cpp), so names
// outside the ANSI code page can be opened; any other name is taken in the
// ANSI code page as before.
int openByName(const char* fileName, int systemFlags, mode_t mode) {
#if defined(_WIN32)
  int descriptor = -1;
  if (kernelOpenUtf8Name(fileName, systemFlags, int(mode), &descriptor)) return descriptor;
#endif
  return open(fileName, systemFlags, mode);
}

}  // namespace

// The kernel's own open: maps the flags and permission, opens the file and
// gives it a handle. A created file is readable by everyone the umask
// allows and writable when the permission has the write bit; a directory
// is refused like any file that cannot be opened.
int32_t FLT_CALL kernelRealOpen(const char* fileName, int32_t flags, int32_t permission, int32_t hookValue) {
  int32_t handle = -1;
  int32_t shortCount = 0;
  bool readable = false;
  bool writable = false;
  int systemFlags;
  mode_t mode = (permission & KERNEL_PERMISSION_WRITE) ? 0666 : 0444;
  int descriptor = -1;
  struct stat status;

  if (kernelFaultStrikes(KERNEL_TEST_OPEN, &shortCount)) goto cleanup;
  if (fileName == nullptr || fileName[0] == '\0') goto cleanup;
  systemFlags = mapOpenFlags(flags, &readable, &writable);
  if (systemFlags < 0) goto cleanup;
  do {
    descriptor = openByName(fileName, systemFlags, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) goto cleanup;
  if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) goto cleanup;

  handle = registerOpenFile(descriptor, readable, writable, lseek(descriptor, 0, SEEK_CUR) >= 0,
                            S_ISREG(status.st_mode));
  if (handle < 0) goto cleanup;
  descriptor = -1;  // the table owns it now
  kernelOpenHandles.fetch_add(1);
cleanup:
  if (descriptor >= 0) close(descriptor);
  return handle;
}

// The kernel's own seek. Moving only changes the caller's position; the
// descriptor follows when a read or write needs it, so a seek inside the
// buffered window costs no system call. A seek from the end writes out the
// gathered bytes first, so the end counts them. Returns the new position,
// or -1 for an unknown handle, a bad origin or a position outside
// 0..2^31-1.
int32_t FLT_CALL kernelRealSeek(int32_t handle, int32_t offset, int32_t origin, int32_t hookValue) {
  int32_t result = -1;
  int32_t shortCount = 0;
  int64_t base = 0;
  int64_t target;
  OpenFile* file = lockOpenFile(handle);
  if (file == nullptr) return -1;
  if (kernelFaultStrikes(KERNEL_TEST_SEEK, &shortCount)) goto cleanup;
  if (origin == KERNEL_SEEK_SET) {
    base = 0;
  } else if (origin == KERNEL_SEEK_CURRENT) {
    base = file->logicalPosition;
  } else if (origin == KERNEL_SEEK_END) {
    struct stat status;
    if (flushGathered(file) != 0 || fstat(file->descriptor, &status) != 0) goto cleanup;
    base = int64_t(status.st_size);
  } else {
    goto cleanup;
  }
  target = base + offset;
  if (target < 0 || target > POSITION_LIMIT) goto cleanup;
  if (!file->seekable && target != file->logicalPosition) goto cleanup;
  file->logicalPosition = target;
  result = int32_t(target);
cleanup:
  unlockOpenFile(file);
  return result;
}

// The kernel's own close: writes out the gathered bytes, gives back the
// space set aside beyond the end, frees the handle's slot and the
// descriptor. An unknown handle is ignored.
int32_t FLT_CALL kernelRealClose(int32_t handle, int32_t hookValue) {
  int32_t result = 0;
  OpenFile* file = nullptr;
  if (handle < 0 || handle >= HANDLE_TABLE_SIZE) return -1;
  std::lock_guard<std::mutex> tableGuard(handleTableLock);
  file = lockOpenFile(handle);
  if (file == nullptr) return -1;
  if (flushGathered(file) != 0) result = -1;
  releaseReservation(file);
  close(file->descriptor);
  file->descriptor = -1;
  file->buffer.reset();
  file->gather.reset();
  file->bufferLength = 0;
  file->gatherLength = 0;
  file->leaseHolder.store(0, std::memory_order_relaxed);
  file->inUse = false;
  unlockOpenFile(file);
  kernelOpenHandles.fetch_sub(1);
  return result;
}

// The locked read behind KernelRead, kept out of line so that the lease
// read stays a few instructions.
static __attribute__((noinline)) int32_t readWithLock(int32_t handle, void* buffer, int32_t count) {
  int32_t result = -1;
  int32_t shortCount = -1;
  OpenFile* file = nullptr;
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  file = lockOpenFile(handle);
  if (file == nullptr) return -1;
  if (kernelFaultStrikes(KERNEL_TEST_READ, &shortCount)) {
    if (shortCount < 0) goto cleanup;
    if (count > shortCount) count = shortCount;
  }
  if (!file->readable) goto cleanup;
  if (count == 0) {
    result = 0;
    goto cleanup;
  }
  result = readLocked(file, static_cast<unsigned char*>(buffer), count);
  if (result > 0) offerLease(file);
cleanup:
  unlockOpenFile(file);
  return result;
}

// Reads up to `count` bytes at the handle's position. Returns the bytes
// read, 0 at the end of the file, negative for a bad handle, a bad buffer,
// a file not open for reading or a failing read.
// Any read: through the lease when it can be served so, else under the
// lock.
static __attribute__((noinline)) int32_t readAnyCount(int32_t handle, void* buffer, int32_t count) {
  int32_t result = readWithLease(handle, buffer, count);
  if (result < 0) result = readWithLock(handle, buffer, count);
  return result;
}

// The lease holder's one-byte read, which a text scan makes for every
// byte: readWithLease cut to what one byte needs, the same steps (busy,
// the lease checked again, the byte, not busy) with few values live, so
// that it stays a few dozen instructions on i386. A byte it does not serve
// readWithLease would not serve either, so it goes under the lock.
static inline __attribute__((always_inline)) int32_t readOneByte(int32_t handle, unsigned char* target) {
  OpenFile* file;
  int32_t token;
  const unsigned char* next;
  if (__builtin_expect(uint32_t(handle) >= uint32_t(HANDLE_TABLE_SIZE) || target == nullptr, 0)) goto general;
  file = &fileSlots[handle];
  // One register for the slot: without this the compiler keeps a separate
  // address for each field, and i386 runs out of registers.
  asm("" : "+r"(file));
  token = threadLeaseToken;
  if (__builtin_expect(file->leaseHolder.load(std::memory_order_relaxed) != token, 0)) goto general;
  file->leaseBusy.store(1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the barrier of the other side does the rest
  next = file->windowNext;
  if (__builtin_expect(file->leaseHolder.load(std::memory_order_relaxed) != token ||
                           kernelArmedFaultCount.load(std::memory_order_relaxed) != 0 || next == file->windowEnd,
                       0)) {
    if (underRaceChecker) annotateLeaseRelease(file);
    file->leaseBusy.store(0, std::memory_order_release);
    goto general;
  }
  *target = *next;
  file->windowNext = next + 1;
  if (__builtin_expect(underRaceChecker, 0)) annotateLeaseRelease(file);
  file->leaseBusy.store(0, std::memory_order_release);
  return 1;
general:
  return readWithLock(handle, target, 1);
}

KERNEL_API int32_t FLT_CALL KernelRead(int32_t handle, void* buffer, int32_t count) {
  if (__builtin_expect(count == 1, 1)) return readOneByte(handle, static_cast<unsigned char*>(buffer));
  return readAnyCount(handle, buffer, count);
}

// The locked write behind KernelWrite, kept out of line like the read.
static __attribute__((noinline)) int32_t writeWithLock(int32_t handle, const void* buffer, int32_t count) {
  int32_t result = -1;
  int32_t shortCount = -1;
  OpenFile* file = nullptr;
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  file = lockOpenFile(handle);
  if (file == nullptr) return -1;
  if (kernelFaultStrikes(KERNEL_TEST_WRITE, &shortCount)) {
    if (shortCount < 0) goto cleanup;
    if (count > shortCount) count = shortCount;
  }
  if (!file->writable) goto cleanup;
  if (count == 0) {
    result = 0;
    goto cleanup;
  }
  result = writeLocked(file, static_cast<const unsigned char*>(buffer), count);
  if (result > 0 && file->gatherLength > 0) offerLease(file);
cleanup:
  unlockOpenFile(file);
  return result;
}

// Writes `count` bytes at the handle's position. Returns the bytes that
// reached the file (or its gathering buffer, with their space set aside):
// a short count means the rest did not; negative for a bad handle, a bad
// buffer, a file not open for writing, or a write of which no byte got
// through.
KERNEL_API int32_t FLT_CALL KernelWrite(int32_t handle, const void* buffer, int32_t count) {
  int32_t result = writeWithLease(handle, buffer, count);
  if (result < 0) result = writeWithLock(handle, buffer, count);
  return result;
}
