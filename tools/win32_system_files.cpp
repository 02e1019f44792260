// The Win32 side of system_files.h: work folders and temporary files
// created exclusively (CREATE_NEW never opens an existing name, link or
// not), written through the handle that created them, checked by file
// identity before MoveFileExA puts them in place of the output (the C
// runtime's rename refuses an existing target). Nothing else in epsconv
// calls the operating system beyond standard C.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/system_files.h"

namespace {

constexpr char TEMPORARY_SUFFIX[] = ".epsconv-XXXXXX";
constexpr char PRIVATE_FOLDER_NAME[] = "epsconv-XXXXXX";
// Names tried before giving up when another process took each one first.
constexpr int NAME_ATTEMPTS = 100;

// Copies `text` into `out` when it fits with its terminator.
int copyText(const char* text, char* out, int capacity) {
  size_t length = std::strlen(text);
  if (capacity <= 0 || length >= size_t(capacity)) return 0;
  std::memcpy(out, text, length + 1);
  return 1;
}

// Replaces the trailing "XXXXXX" of `name` (of `length` characters) with
// letters and digits from a per-process sequence mixed with the clock.
void fillUniqueName(char* name, size_t length) {
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static volatile LONG sequence = 0;
  unsigned long long value =
      (unsigned long long)GetTickCount64() * 2654435761u ^ ((unsigned long long)GetCurrentProcessId() << 20) ^
      (unsigned long long)InterlockedIncrement(&sequence) * 40503u;
  for (size_t index = length - 6; index < length; index++) {
    name[index] = LETTERS[value % 36];
    value /= 36;
  }
}

// Volume and file index of an open handle: a file's identity.
int fileIdentity(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, info) ? 1 : 0;
}

}  // namespace

// The user's temporary folder is the user's own on Windows; the new folder
// inherits that.
int systemMakePrivateFolder(char* path, int capacity, ToolMessage* message) {
  char base[MAX_PATH + 1];
  DWORD baseLength = GetTempPathA(sizeof(base), base);
  std::string pattern;
  if (baseLength == 0 || baseLength >= sizeof(base)) {
    toolMessageSet(message, "cannot make a work folder: the temporary folder is unknown");
    return 0;
  }
  pattern = std::string(base) + PRIVATE_FOLDER_NAME;
  if (pattern.size() >= size_t(capacity)) {
    toolMessageSet(message, "cannot make a work folder in %s: the name is too long", base);
    return 0;
  }
  for (int attempt = 0; attempt < NAME_ATTEMPTS; attempt++) {
    std::memcpy(path, pattern.c_str(), pattern.size() + 1);
    fillUniqueName(path, pattern.size());
    if (CreateDirectoryA(path, nullptr)) return 1;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  toolMessageSet(message, "cannot make a work folder in %s (Windows error %lu)", base,
                 (unsigned long)GetLastError());
  path[0] = '\0';
  return 0;
}

void systemRemoveFolder(const char* path) {
  if (path != nullptr && path[0] != '\0') RemoveDirectoryA(path);
}

void systemRemoveFile(const char* path) {
  if (path != nullptr && path[0] != '\0') DeleteFileA(path);
}

// A name that is a link (a reparse point) stands for the file it finally
// points to, as cp writes through a link.
int systemOutputTarget(const char* path, char* target, int capacity, ToolMessage* message) {
  DWORD attributes = GetFileAttributesA(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  char resolved[MAX_PATH + 8];
  DWORD resolvedLength = 0;
  int result = 0;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (copyText(path, target, capacity)) return 1;
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", path);
    return 0;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    toolMessageSet(message, "%s: cannot create the output file: it is a folder", path);
    return 0;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (copyText(path, target, capacity)) return 1;
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", path);
    return 0;
  }
  handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    toolMessageSet(message, "%s: cannot create the output file: it is a link to a file that does not exist", path);
    goto cleanup;
  }
  resolvedLength = GetFinalPathNameByHandleA(handle, resolved, sizeof(resolved), 0);
  if (resolvedLength == 0 || resolvedLength >= sizeof(resolved)) {
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", path);
    goto cleanup;
  }
  // The final name comes as "\\?\C:\...": the plain form is what the C
  // runtime and MoveFileExA take.
  if (std::strncmp(resolved, "\\\\?\\", 4) == 0) std::memmove(resolved, resolved + 4, resolvedLength - 4 + 1);
  if (!copyText(resolved, target, capacity)) {
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", path);
    goto cleanup;
  }
  result = 1;
cleanup:
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return result;
}

// CREATE_NEW fails on any existing name, so the file is ours; every later
// write goes through the stream made from its handle, never by name.
int systemCreateTemporaryBeside(const char* target, const char* shownPath, char* temporaryPath, int capacity,
                                FILE** file, ToolMessage* message) {
  int result = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  int descriptor = -1;
  size_t length = std::strlen(target);
  size_t nameLength = length + sizeof(TEMPORARY_SUFFIX) - 1;
  *file = nullptr;
  temporaryPath[0] = '\0';
  if (length == 0 || nameLength + 1 > size_t(capacity)) {
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", shownPath);
    goto cleanup;
  }
  for (int attempt = 0; attempt < NAME_ATTEMPTS && handle == INVALID_HANDLE_VALUE; attempt++) {
    std::memcpy(temporaryPath, target, length);
    std::memcpy(temporaryPath + length, TEMPORARY_SUFFIX, sizeof(TEMPORARY_SUFFIX));
    fillUniqueName(temporaryPath, nameLength);
    handle = CreateFileA(temporaryPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    toolMessageSet(message, "%s: cannot create the output file (Windows error %lu)", shownPath,
                   (unsigned long)GetLastError());
    temporaryPath[0] = '\0';
    goto cleanup;
  }
  descriptor = _open_osfhandle(intptr_t(handle), _O_BINARY);
  if (descriptor < 0) {
    toolMessageSet(message, "%s: cannot create the output file", shownPath);
    goto cleanup;
  }
  handle = INVALID_HANDLE_VALUE;  // the descriptor owns it now
  *file = _fdopen(descriptor, "wb");
  if (*file == nullptr) {
    toolMessageSet(message, "%s: cannot create the output file (%s)", shownPath, std::strerror(errno));
    goto cleanup;
  }
  descriptor = -1;
  result = 1;
cleanup:
  if (descriptor >= 0) _close(descriptor);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!result && temporaryPath[0] != '\0') {
    DeleteFileA(temporaryPath);
    temporaryPath[0] = '\0';
  }
  return result;
}

// The same volume and file index through the open stream and through the
// name, opened without following a link.
int systemTemporaryIsIntact(FILE* file, const char* temporaryPath) {
  BY_HANDLE_FILE_INFORMATION opened, named;
  HANDLE byName = INVALID_HANDLE_VALUE;
  int result = 0;
  DWORD attributes = GetFileAttributesA(temporaryPath);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    goto cleanup;
  if (!fileIdentity(HANDLE(_get_osfhandle(_fileno(file))), &opened)) goto cleanup;
  byName = CreateFileA(temporaryPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (!fileIdentity(byName, &named)) goto cleanup;
  result = opened.dwVolumeSerialNumber == named.dwVolumeSerialNumber && opened.nFileIndexHigh == named.nFileIndexHigh &&
                   opened.nFileIndexLow == named.nFileIndexLow
               ? 1
               : 0;
cleanup:
  if (byName != INVALID_HANDLE_VALUE) CloseHandle(byName);
  return result;
}

// MoveFileExA replaces an existing file of the target's name in one step.
int systemReplaceFile(const char* temporaryPath, const char* target, const char* shownPath, ToolMessage* message) {
  if (MoveFileExA(temporaryPath, target, MOVEFILE_REPLACE_EXISTING)) return 1;
  toolMessageSet(message, "%s: cannot create the output file (Windows error %lu)", shownPath,
                 (unsigned long)GetLastError());
  return 0;
}

// The work folder usually lies on another volume than the output, and a
// copy keeps the replaced file's attributes as before: always copied.
int systemMoveWorkFileInPlace(const char* workPath, const char* target) { return 0; }

int systemIsFolder(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int systemFileFacts(const char* path, int64_t* modifiedSeconds, int64_t* sizeBytes, ToolMessage* message) {
  struct _stat64 info;
  if (_stat64(path, &info) != 0) {
    toolMessageSet(message, "%s: the input file cannot be opened (%s)", path, std::strerror(errno));
    return 0;
  }
  *modifiedSeconds = int64_t(info.st_mtime);
  *sizeBytes = int64_t(info.st_size);
  return 1;
}

// GetFullPathNameA resolves "." and ".." by name; the result is given with
// forward slashes and a leading one ("/C:/folder/file"), the path part of a
// file URI.
int systemAbsolutePath(const char* path, char* out, int capacity, ToolMessage* message) {
  char full[MAX_PATH + 1];
  DWORD length = GetFullPathNameA(path, sizeof(full), full, nullptr);
  std::string normal;
  if (length == 0 || length >= sizeof(full)) {
    toolMessageSet(message, "%s: the path is too long", path);
    return 0;
  }
  normal = full;
  for (char& character : normal)
    if (character == '\\') character = '/';
  if (normal.empty() || normal[0] != '/') normal = "/" + normal;
  if (!copyText(normal.c_str(), out, capacity)) {
    toolMessageSet(message, "%s: the path is too long", path);
    return 0;
  }
  return 1;
}

int systemStderrIsTerminal() { return _isatty(2) ? 1 : 0; }

int64_t systemMonotonicMillis() { return int64_t(GetTickCount64()); }
