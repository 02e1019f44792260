// The POSIX side of system_files.h: mkdtemp and mkstemp, lstat and
// realpath, fchmod on the new descriptor, rename, open in place, getcwd,
// isatty, the monotonic clock and the signal handlers. Nothing else in
// epsconv calls the operating system beyond standard C.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/interrupt_cleanup.h"
#include "tools/system_files.h"

namespace {

constexpr char TEMPORARY_SUFFIX[] = ".epsconv-XXXXXX";
constexpr char PRIVATE_FOLDER_NAME[] = "/epsconv-XXXXXX";

// The process's umask, read without changing it for longer than the call.
mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Copies `text` into `out` when it fits with its terminator.
int copyText(const char* text, char* out, int capacity) {
  size_t length = std::strlen(text);
  if (capacity <= 0 || length >= size_t(capacity)) return 0;
  std::memcpy(out, text, length + 1);
  return 1;
}

}  // namespace

// mkdtemp makes the folder with mode 0700, so no one else can put a file
// or a link into it.
int systemMakePrivateFolder(const char* besidePath, char* path, int capacity, int* cleanupEntry,
                            ToolMessage* message) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern;
  int made = 0;
  *cleanupEntry = -1;
  if (base == nullptr || base[0] == '\0') base = "/tmp";
  pattern = besidePath != nullptr ? std::string(besidePath) + TEMPORARY_SUFFIX : std::string(base) + PRIVATE_FOLDER_NAME;
  if (besidePath != nullptr) base = besidePath;
  if (pattern.size() >= size_t(capacity)) {
    toolMessageSet(message, "cannot make a work folder for %s: the name is too long", base);
    return 0;
  }
  std::memcpy(path, pattern.c_str(), pattern.size() + 1);
  interruptCleanupHold();
  made = mkdtemp(path) != nullptr;
  if (made) *cleanupEntry = interruptCleanupAdd(CLEANUP_REMOVE_FOLDER, path, -1);
  interruptCleanupRelease();
  if (!made) {
    if (besidePath != nullptr)
      toolMessageSet(message, "%s: cannot create the output file (%s)", besidePath, std::strerror(errno));
    else toolMessageSet(message, "cannot make a work folder in %s (%s)", base, std::strerror(errno));
    path[0] = '\0';
    return 0;
  }
  return 1;
}

void systemRemoveFolder(const char* path) {
  if (path != nullptr && path[0] != '\0') rmdir(path);
}

void systemRemoveFile(const char* path) {
  if (path != nullptr && path[0] != '\0') unlink(path);
}

void systemCommandArguments(int argc, char** argv, CommandArguments* arguments) {
  arguments->words.assign(argv, argv + argc);
  arguments->pointers.clear();
  for (std::string& word : arguments->words) arguments->pointers.push_back(&word[0]);
  arguments->pointers.push_back(nullptr);
}

void systemRemoveFileNow(const char* path) { unlink(path); }

void systemRemoveFolderNow(const char* path) { rmdir(path); }

void systemTruncateDescriptorNow(int descriptor) {
  if (descriptor >= 0) (void)ftruncate(descriptor, 0);
}

FILE* systemOpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }

int systemNamesStandardOutput(const char* path) {
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    if (std::strcmp(path, name) == 0) return 1;
  }
  return 0;
}

int systemIsSpecialFile(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) ? 1 : 0;
}

// O_EXCL first tells a new file from an existing one; an existing one is
// opened without following a link (the name is a resolved target) and, if
// regular, cut through its descriptor.
int systemOpenInPlace(const char* target, const char* shownPath, FILE** file, int* created, int* cleanupEntry,
                      ToolMessage* message) {
  int result = 0;
  int descriptor = -1;
  struct stat info;
  *file = nullptr;
  *created = 0;
  *cleanupEntry = -1;
  interruptCleanupHold();
  descriptor = open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor >= 0) {
    *created = 1;
    *cleanupEntry = interruptCleanupAdd(CLEANUP_REMOVE_FILE, target, -1);
  } else if (errno == EEXIST) {
    do {
      descriptor = open(target, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    } while (descriptor < 0 && errno == EINTR);
    // Only a link to a pipe or a terminal is left unresolved (see
    // systemOutputTarget): it is opened through the link.
    if (descriptor < 0 && errno == ELOOP && systemIsSpecialFile(target))
      descriptor = open(target, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (descriptor < 0) {
    toolMessageSet(message, "%s: cannot open the output file (%s)", shownPath, std::strerror(errno));
    goto cleanup;
  }
  if (fstat(descriptor, &info) != 0) {
    toolMessageSet(message, "%s: cannot open the output file (%s)", shownPath, std::strerror(errno));
    goto cleanup;
  }
  if (S_ISREG(info.st_mode) && !*created) {
    if (ftruncate(descriptor, 0) != 0) {
      toolMessageSet(message, "%s: cannot empty the output file (%s)", shownPath, std::strerror(errno));
      goto cleanup;
    }
    *cleanupEntry = interruptCleanupAdd(CLEANUP_TRUNCATE_OUTPUT, nullptr, descriptor);
  }
  *file = fdopen(descriptor, "wb");
  if (*file == nullptr) {
    toolMessageSet(message, "%s: cannot open the output file (%s)", shownPath, std::strerror(errno));
    goto cleanup;
  }
  descriptor = -1;
  result = 1;
cleanup:
  if (!result) {
    interruptCleanupDrop(*cleanupEntry);
    *cleanupEntry = -1;
    if (descriptor >= 0) close(descriptor);
    if (*created) unlink(target);
    *created = 0;
  }
  interruptCleanupRelease();
  return result;
}

void systemTruncateOpenFile(FILE* file) {
  struct stat info;
  std::fflush(file);
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) (void)ftruncate(fileno(file), 0);
}

// lstat tells a link from its target; realpath follows the whole chain.
int systemOutputTarget(const char* path, char* target, int capacity, ToolMessage* message) {
  struct stat info;
  char resolved[PATH_MAX];
  if (lstat(path, &info) != 0) {
    if (errno == ENOENT && copyText(path, target, capacity)) return 1;
    if (errno == ENOENT) toolMessageSet(message, "%s: cannot create the output file: the name is too long", path);
    else toolMessageSet(message, "%s: cannot create the output file (%s)", path, std::strerror(errno));
    return 0;
  }
  if (S_ISDIR(info.st_mode)) {
    toolMessageSet(message, "%s: cannot create the output file: it is a folder", path);
    return 0;
  }
  if (!S_ISLNK(info.st_mode)) {
    if (copyText(path, target, capacity)) return 1;
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", path);
    return 0;
  }
  // A link the system resolves itself to a pipe or a terminal (/dev/fd/N,
  // /proc/self/fd/N) has no path to resolve to; its own name is written
  // into.
  if (realpath(path, resolved) == nullptr && systemIsSpecialFile(path)) {
    if (copyText(path, target, capacity)) return 1;
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", path);
    return 0;
  }
  if (realpath(path, resolved) == nullptr) {
    toolMessageSet(message, "%s: cannot create the output file: it is a symbolic link to a file that does not exist",
                   path);
    return 0;
  }
  if (stat(resolved, &info) == 0 && S_ISDIR(info.st_mode)) {
    toolMessageSet(message, "%s: cannot create the output file: it is a symbolic link to a folder", path);
    return 0;
  }
  if (!copyText(resolved, target, capacity)) {
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", path);
    return 0;
  }
  return 1;
}

// mkstemp creates the file with O_EXCL, which never follows a link; every
// later write goes through the descriptor it returned, never by name.
int systemCreateTemporaryBeside(const char* target, const char* shownPath, char* temporaryPath, int capacity,
                                FILE** file, int* cleanupEntry, ToolMessage* message) {
  int result = 0;
  *cleanupEntry = -1;
  int descriptor = -1;
  struct stat existing;
  mode_t mode = 0666 & ~currentUmask();
  size_t length = std::strlen(target);
  *file = nullptr;
  temporaryPath[0] = '\0';
  if (length == 0 || length + sizeof(TEMPORARY_SUFFIX) > size_t(capacity)) {
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", shownPath);
    goto cleanup;
  }
  std::memcpy(temporaryPath, target, length);
  std::memcpy(temporaryPath + length, TEMPORARY_SUFFIX, sizeof(TEMPORARY_SUFFIX));
  interruptCleanupHold();
  descriptor = mkstemp(temporaryPath);
  if (descriptor >= 0) *cleanupEntry = interruptCleanupAdd(CLEANUP_REMOVE_FILE, temporaryPath, -1);
  interruptCleanupRelease();
  if (descriptor < 0) {
    toolMessageSet(message, "%s: cannot create the output file (%s)", shownPath, std::strerror(errno));
    temporaryPath[0] = '\0';
    goto cleanup;
  }
  if (stat(target, &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 0777;
  if (fchmod(descriptor, mode) != 0) {
    toolMessageSet(message, "%s: cannot set the output file's permissions (%s)", shownPath, std::strerror(errno));
    goto cleanup;
  }
  *file = fdopen(descriptor, "wb");
  if (*file == nullptr) {
    toolMessageSet(message, "%s: cannot create the output file (%s)", shownPath, std::strerror(errno));
    goto cleanup;
  }
  descriptor = -1;
  result = 1;
cleanup:
  if (descriptor >= 0) close(descriptor);
  if (!result && temporaryPath[0] != '\0') {
    unlink(temporaryPath);
    interruptCleanupDrop(*cleanupEntry);
    *cleanupEntry = -1;
    temporaryPath[0] = '\0';
  }
  return result;
}

// The same device and inode through the descriptor and through the name.
int systemTemporaryIsIntact(FILE* file, const char* temporaryPath) {
  struct stat opened, named;
  if (fstat(fileno(file), &opened) != 0 || lstat(temporaryPath, &named) != 0) return 0;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && S_ISREG(named.st_mode) ? 1 : 0;
}

// rename() replaces an existing file of the target's name in one step.
int systemReplaceFile(const char* temporaryPath, const char* target, const char* shownPath, ToolMessage* message) {
  if (rename(temporaryPath, target) == 0) return 1;
  toolMessageSet(message, "%s: cannot create the output file (%s)", shownPath, std::strerror(errno));
  return 0;
}

int systemMoveWorkFileInPlace(const char* workPath, const char* target) {
  struct stat existing;
  mode_t mode = 0666 & ~currentUmask();
  if (stat(target, &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) return 0;
    mode = existing.st_mode & 0777;
  } else if (errno != ENOENT) {
    return 0;
  }
  // Only this user can enter the work folder, so its file cannot be
  // swapped for another while it is changed by name.
  if (chmod(workPath, mode) != 0) return 0;
  if (rename(workPath, target) == 0) return 1;
  chmod(workPath, 0600);  // the copy must still be able to read it
  return 0;
}

int systemSameFile(const char* first, const char* second) {
  struct stat a, b;
  return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

int systemIsFolder(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int systemFileFacts(const char* path, int64_t* modifiedSeconds, int64_t* sizeBytes, ToolMessage* message) {
  struct stat info;
  if (stat(path, &info) != 0) {
    toolMessageSet(message, "%s: the input file cannot be opened (%s)", path, std::strerror(errno));
    return 0;
  }
  *modifiedSeconds = int64_t(info.st_mtime);
  *sizeBytes = int64_t(info.st_size);
  return 1;
}

// Works on the text alone: a ".." removes the segment before it.
int systemAbsolutePath(const char* path, char* out, int capacity, ToolMessage* message) {
  char folder[PATH_MAX];
  std::string whole, normal;
  size_t start = 0;
  if (path[0] == '/') {
    whole = path;
  } else {
    if (getcwd(folder, sizeof(folder)) == nullptr) {
      toolMessageSet(message, "%s: the current folder is unknown (%s)", path, std::strerror(errno));
      return 0;
    }
    whole = std::string(folder) + "/" + path;
  }
  while (start <= whole.size()) {
    size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    std::string segment = whole.substr(start, end - start);
    if (segment == "..") {
      size_t cut = normal.rfind('/');
      normal.resize(cut == std::string::npos ? 0 : cut);
    } else if (!segment.empty() && segment != ".") {
      normal += "/" + segment;
    }
    start = end + 1;
  }
  if (normal.empty()) normal = "/";
  if (!copyText(normal.c_str(), out, capacity)) {
    toolMessageSet(message, "%s: the path is too long", path);
    return 0;
  }
  return 1;
}

int systemStderrIsTerminal() { return isatty(2) ? 1 : 0; }

int64_t systemMonotonicMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

namespace {

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Removes what is listed, then lets the signal take its default course,
// so the parent sees the process end by that signal, as it would without
// the handler.
void onInterrupt(int signalNumber) {
  interruptCleanupRun();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// The interrupt signals as a set.
void interruptSet(sigset_t* set) {
  sigemptyset(set);
  for (int signalNumber : INTERRUPT_SIGNALS) sigaddset(set, signalNumber);
}

}  // namespace

// A signal the caller has set to be ignored (nohup, a shell's background
// job) stays ignored.
void systemInstallInterruptHandlers() {
  for (int signalNumber : INTERRUPT_SIGNALS) {
    struct sigaction action, previous;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onInterrupt;
    interruptSet(&action.sa_mask);
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

void systemHoldInterrupts() {
  sigset_t set;
  interruptSet(&set);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void systemReleaseInterrupts() {
  sigset_t set;
  interruptSet(&set);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
