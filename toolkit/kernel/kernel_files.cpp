// Files of the kernel stand-in on the real file system. A handle is a
// small non-negative index in a table; closed slots are reused. Reads are
// buffered per handle, so that one-byte reads cost a call and not a system
// call; writes are not buffered, so every KernelWrite reports exactly what
// reached the file. Each handle has its own lock, so several threads can
// work on different handles (or the same one) at once.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "toolkit/kernel/kernel_internal.h"

namespace {

constexpr int32_t HANDLE_TABLE_SIZE = 4096;
constexpr int32_t READ_BUFFER_SIZE = 16384;
constexpr int64_t POSITION_LIMIT = INT32_MAX;  // positions are signed 32-bit

// Open flag bits the kernel knows; any other bit makes the open fail.
constexpr int32_t KERNEL_OPEN_WRITE_ONLY = 0x0001;
constexpr int32_t KNOWN_OPEN_FLAGS = KERNEL_OPEN_BINARY | KERNEL_OPEN_TRUNCATE | KERNEL_OPEN_CREATE |
                                     KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_WRITE_ONLY;

// One open file. `logicalPosition` is where the caller stands;
// `systemPosition` is the descriptor's own offset (-1: unknown), so the
// descriptor is moved only when an operation really touches the file. The
// read buffer holds the bytes at [bufferStart, bufferStart + bufferLength).
struct OpenFile {
  std::mutex lock;
  int descriptor = -1;
  bool readable = false;
  bool writable = false;
  bool seekable = false;
  bool closed = false;
  int64_t logicalPosition = 0;
  int64_t systemPosition = 0;
  int64_t bufferStart = 0;
  int32_t bufferLength = 0;
  std::unique_ptr<unsigned char[]> buffer;
};

std::mutex handleTableLock;
std::shared_ptr<OpenFile> handleTable[HANDLE_TABLE_SIZE];

// The open file behind `handle`, or null. The shared reference keeps it
// alive while a call works on it, even if another thread closes it.
std::shared_ptr<OpenFile> findOpenFile(int32_t handle) {
  std::shared_ptr<OpenFile> file;
  if (handle < 0 || handle >= HANDLE_TABLE_SIZE) return file;
  std::lock_guard<std::mutex> guard(handleTableLock);
  file = handleTable[handle];
  return file;
}

// Puts `file` into the lowest free slot; returns the handle, or -1 when the
// table is full.
int32_t registerOpenFile(const std::shared_ptr<OpenFile>& file) {
  int32_t handle = -1;
  std::lock_guard<std::mutex> guard(handleTableLock);
  for (int32_t slot = 0; slot < HANDLE_TABLE_SIZE; ++slot) {
    if (!handleTable[slot]) {
      handleTable[slot] = file;
      handle = slot;
      break;
    }
  }
  return handle;
}

// Moves the descriptor to the caller's position before a system read or
// write. Returns 0 on success, -1 when the descriptor cannot be moved.
int32_t syncSystemPosition(OpenFile* file) {
  if (file->systemPosition == file->logicalPosition) return 0;
  if (!file->seekable) return -1;
  if (lseek(file->descriptor, off_t(file->logicalPosition), SEEK_SET) < 0) {
    file->systemPosition = -1;
    return -1;
  }
  file->systemPosition = file->logicalPosition;
  return 0;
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
// and refills the buffer for small ones.
int32_t readLocked(OpenFile* file, unsigned char* target, int32_t count) {
  int32_t delivered = 0;
  bool failed = false;
  int64_t room = POSITION_LIMIT - file->logicalPosition;
  if (room <= 0) return 0;
  if (count > room) count = int32_t(room);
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

// The unbuffered write behind KernelWrite, on a locked file: write(2)
// until every byte is out or the system refuses. Returns the bytes that
// reached the file, or -1 when none did and the system failed.
int32_t writeLocked(OpenFile* file, const unsigned char* source, int32_t count) {
  int32_t written = 0;
  bool failed = false;
  int64_t room = POSITION_LIMIT - file->logicalPosition;
  file->bufferLength = 0;  // the bytes about to change may be buffered
  if (room < count) count = room > 0 ? int32_t(room) : 0;
  if (count == 0) return 0;
  if (syncSystemPosition(file) != 0) return -1;
  while (written < count) {
    ssize_t put = write(file->descriptor, source + written, size_t(count - written));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failed = put < 0;
      if (put < 0) file->systemPosition = -1;
      break;
    }
    written += int32_t(put);
    file->systemPosition += put;
  }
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
  std::shared_ptr<OpenFile> file;

  if (kernelFaultStrikes(KERNEL_TEST_OPEN, &shortCount)) goto cleanup;
  if (fileName == nullptr || fileName[0] == '\0') goto cleanup;
  systemFlags = mapOpenFlags(flags, &readable, &writable);
  if (systemFlags < 0) goto cleanup;
  do {
    descriptor = open(fileName, systemFlags, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) goto cleanup;
  if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) goto cleanup;

  file.reset(new (std::nothrow) OpenFile);
  if (!file) goto cleanup;
  file->descriptor = descriptor;
  file->readable = readable;
  file->writable = writable;
  file->seekable = lseek(descriptor, 0, SEEK_CUR) >= 0;
  handle = registerOpenFile(file);
  if (handle < 0) goto cleanup;
  descriptor = -1;  // the table owns it now
  kernelOpenHandles.fetch_add(1);
cleanup:
  if (descriptor >= 0) close(descriptor);
  return handle;
}

// The kernel's own seek. Moving only changes the caller's position; the
// descriptor follows when a read or write needs it, so a seek inside the
// buffered window costs no system call. Returns the new position, or -1
// for an unknown handle, a bad origin or a position outside 0..2^31-1.
int32_t FLT_CALL kernelRealSeek(int32_t handle, int32_t offset, int32_t origin, int32_t hookValue) {
  int32_t result = -1;
  int32_t shortCount = 0;
  int64_t base = 0;
  int64_t target;
  std::shared_ptr<OpenFile> file = findOpenFile(handle);
  if (!file) return -1;
  if (kernelFaultStrikes(KERNEL_TEST_SEEK, &shortCount)) return -1;
  std::lock_guard<std::mutex> guard(file->lock);
  if (file->closed) goto cleanup;
  if (origin == KERNEL_SEEK_SET) {
    base = 0;
  } else if (origin == KERNEL_SEEK_CURRENT) {
    base = file->logicalPosition;
  } else if (origin == KERNEL_SEEK_END) {
    struct stat status;
    if (fstat(file->descriptor, &status) != 0) goto cleanup;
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
  return result;
}

// The kernel's own close: frees the handle's slot and the descriptor. An
// unknown handle is ignored.
int32_t FLT_CALL kernelRealClose(int32_t handle, int32_t hookValue) {
  std::shared_ptr<OpenFile> file;
  if (handle < 0 || handle >= HANDLE_TABLE_SIZE) return -1;
  {
    std::lock_guard<std::mutex> guard(handleTableLock);
    file.swap(handleTable[handle]);
  }
  if (!file) return -1;
  {
    std::lock_guard<std::mutex> guard(file->lock);
    file->closed = true;
    close(file->descriptor);
    file->descriptor = -1;
    file->buffer.reset();
  }
  kernelOpenHandles.fetch_sub(1);
  return 0;
}

// Reads up to `count` bytes at the handle's position. Returns the bytes
// read, 0 at the end of the file, negative for a bad handle, a bad buffer,
// a file not open for reading or a failing read.
KERNEL_API int32_t FLT_CALL KernelRead(int32_t handle, void* buffer, int32_t count) {
  int32_t result = -1;
  int32_t shortCount = -1;
  std::shared_ptr<OpenFile> file = findOpenFile(handle);
  if (!file || count < 0 || (buffer == nullptr && count > 0)) return -1;
  if (kernelFaultStrikes(KERNEL_TEST_READ, &shortCount)) {
    if (shortCount < 0) return -1;
    if (count > shortCount) count = shortCount;
  }
  std::lock_guard<std::mutex> guard(file->lock);
  if (file->closed || !file->readable) goto cleanup;
  if (count == 0) {
    result = 0;
    goto cleanup;
  }
  result = readLocked(file.get(), static_cast<unsigned char*>(buffer), count);
cleanup:
  return result;
}

// Writes `count` bytes at the handle's position. Returns the bytes that
// reached the file: a short count means the rest did not; negative for a
// bad handle, a bad buffer, a file not open for writing, or a write of
// which no byte got through.
KERNEL_API int32_t FLT_CALL KernelWrite(int32_t handle, const void* buffer, int32_t count) {
  int32_t result = -1;
  int32_t shortCount = -1;
  std::shared_ptr<OpenFile> file = findOpenFile(handle);
  if (!file || count < 0 || (buffer == nullptr && count > 0)) return -1;
  if (kernelFaultStrikes(KERNEL_TEST_WRITE, &shortCount)) {
    if (shortCount < 0) return -1;
    if (count > shortCount) count = shortCount;
  }
  std::lock_guard<std::mutex> guard(file->lock);
  if (file->closed || !file->writable) goto cleanup;
  if (count == 0) {
    result = 0;
    goto cleanup;
  }
  result = writeLocked(file.get(), static_cast<const unsigned char*>(buffer), count);
cleanup:
  return result;
}
