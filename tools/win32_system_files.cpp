// The Win32 side of system_files.h: work folders and temporary files
// created exclusively (CREATE_NEW never opens an existing name, link or
// not), written through the handle that created them, checked by file
// identity before MoveFileExW puts them in place of the output (the C
// runtime's rename refuses an existing target), outputs opened in place,
// and the Ctrl-C handler. Names are UTF-8 in epsconv and wide here, so a
// name outside the ANSI code page works. Nothing else in epsconv calls the
// operating system beyond standard C.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <shellapi.h>

#include "tools/interrupt_cleanup.h"
#include "tools/system_files.h"

namespace {

constexpr char TEMPORARY_SUFFIX[] = ".epsconv-XXXXXX";
constexpr char PRIVATE_FOLDER_NAME[] = "epsconv-XXXXXX";
// Names tried before giving up when another process took each one first.
constexpr int NAME_ATTEMPTS = 100;
// The longest wide name handled (the long-path limit).
constexpr int WIDE_NAME_CAPACITY = 32768;

// Copies `text` into `out` when it fits with its terminator.
int copyText(const char* text, char* out, int capacity) {
  size_t length = std::strlen(text);
  if (capacity <= 0 || length >= size_t(capacity)) return 0;
  std::memcpy(out, text, length + 1);
  return 1;
}

// A UTF-8 name as a wide one, into a caller's buffer (no allocation, so a
// handler may call it); a name that is not UTF-8 is read in the ANSI code
// page. Returns 0 when it does not fit.
int toWide(const char* name, wchar_t* out, int capacity) {
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out, capacity);
  if (length == 0) length = MultiByteToWideChar(CP_ACP, 0, name, -1, out, capacity);
  return length > 0 ? 1 : 0;
}

// The wide form of `name` as a string; empty when it cannot be made.
std::wstring wideOf(const char* name) {
  std::wstring wide(size_t(WIDE_NAME_CAPACITY), L'\0');
  if (!toWide(name, &wide[0], WIDE_NAME_CAPACITY)) return std::wstring();
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

// A wide name as UTF-8.
std::string utf8Of(const wchar_t* wide) {
  int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(size_t(length > 0 ? length : 1), '\0');
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], length, nullptr, nullptr);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Replaces the trailing "XXXXXX" of `name` (of `length` characters) with
// letters and digits from a per-process sequence mixed with the clock.
void fillUniqueName(char* name, size_t length) {
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static volatile LONG sequence = 0;
  unsigned long long value = (unsigned long long)GetTickCount64() * 2654435761u ^
                             ((unsigned long long)GetCurrentProcessId() << 20) ^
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

DWORD attributesOf(const char* path) {
  std::wstring wide = wideOf(path);
  return wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
}

// A C runtime stream for a file handle this code opened; the handle then
// belongs to the stream. Null on failure, the handle closed.
FILE* streamOfHandle(HANDLE handle) {
  int descriptor = _open_osfhandle(intptr_t(handle), _O_BINARY);
  FILE* file = nullptr;
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
  return file;
}

// Appends the names `pattern` matches, sorted, with its folder part; the
// pattern itself when nothing matches.
void expandPattern(const std::string& pattern, std::vector<std::string>* words) {
  WIN32_FIND_DATAW found;
  std::vector<std::string> names;
  size_t cut = pattern.find_last_of("/\\:");
  std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  HANDLE search = FindFirstFileW(wideOf(pattern.c_str()).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = utf8Of(found.cFileName);
      if (name != "." && name != "..") names.push_back(folder + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  if (names.empty()) names.push_back(pattern);
  std::sort(names.begin(), names.end());
  words->insert(words->end(), names.begin(), names.end());
}

}  // namespace

void systemCommandArguments(int argc, char** argv, CommandArguments* arguments) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  arguments->words.clear();
  arguments->pointers.clear();
  if (wide == nullptr) {
    arguments->words.assign(argv, argv + argc);
  } else {
    for (int k = 0; k < count; k++) {
      std::string word = utf8Of(wide[k]);
      if (k > 0 && word.find_first_of("*?") != std::string::npos) expandPattern(word, &arguments->words);
      else arguments->words.push_back(word);
    }
    LocalFree(wide);
  }
  for (std::string& word : arguments->words) arguments->pointers.push_back(&word[0]);
  arguments->pointers.push_back(nullptr);
}

// The user's temporary folder is the user's own on Windows; the new folder
// inherits that, as does a folder beside an output.
int systemMakePrivateFolder(const char* besidePath, char* path, int capacity, int* cleanupEntry, ToolMessage* message) {
  wchar_t base[MAX_PATH + 1];
  std::string pattern, shown;
  *cleanupEntry = -1;
  if (besidePath != nullptr) {
    pattern = std::string(besidePath) + TEMPORARY_SUFFIX;
    shown = besidePath;
  } else {
    DWORD baseLength = GetTempPathW(MAX_PATH + 1, base);
    if (baseLength == 0 || baseLength > MAX_PATH) {
      toolMessageSet(message, "cannot make a work folder: the temporary folder is unknown");
      return 0;
    }
    shown = utf8Of(base);
    pattern = shown + PRIVATE_FOLDER_NAME;
  }
  if (pattern.size() >= size_t(capacity)) {
    toolMessageSet(message, "cannot make a work folder for %s: the name is too long", shown.c_str());
    return 0;
  }
  for (int attempt = 0; attempt < NAME_ATTEMPTS; attempt++) {
    BOOL made = FALSE;
    std::memcpy(path, pattern.c_str(), pattern.size() + 1);
    fillUniqueName(path, pattern.size());
    interruptCleanupHold();
    made = CreateDirectoryW(wideOf(path).c_str(), nullptr);
    if (made) *cleanupEntry = interruptCleanupAdd(CLEANUP_REMOVE_FOLDER, path, -1);
    interruptCleanupRelease();
    if (made) return 1;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (besidePath != nullptr)
    toolMessageSet(message, "%s: cannot create the output file (Windows error %lu)", besidePath,
                   (unsigned long)GetLastError());
  else
    toolMessageSet(message, "cannot make a work folder in %s (Windows error %lu)", shown.c_str(),
                   (unsigned long)GetLastError());
  path[0] = '\0';
  return 0;
}

void systemRemoveFolder(const char* path) {
  if (path != nullptr && path[0] != '\0') RemoveDirectoryW(wideOf(path).c_str());
}

void systemRemoveFile(const char* path) {
  if (path != nullptr && path[0] != '\0') DeleteFileW(wideOf(path).c_str());
}

// The console's Ctrl-C handler runs on a thread of its own: a buffer on its
// stack, no allocation.
void systemRemoveFileNow(const char* path) {
  wchar_t wide[MAX_PATH * 4];
  if (toWide(path, wide, MAX_PATH * 4)) DeleteFileW(wide);
}

void systemRemoveFolderNow(const char* path) {
  wchar_t wide[MAX_PATH * 4];
  if (toWide(path, wide, MAX_PATH * 4)) RemoveDirectoryW(wide);
}

void systemTruncateDescriptorNow(int descriptor) {
  if (descriptor >= 0) _chsize(descriptor, 0);
}

FILE* systemOpenFile(const char* path, const char* mode) {
  std::wstring wide = wideOf(path), wideMode = wideOf(mode);
  if (wide.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return _wfopen(wide.c_str(), wideMode.c_str());
}

// Windows has no /dev names for standard output.
int systemNamesStandardOutput(const char* path) { return 0; }

// The devices Windows reserves in every folder (NUL, CON, COM1 ...) and
// names in the device namespace (\\.\pipe\name) are not files.
int systemIsSpecialFile(const char* path) {
  static const char* const DEVICES[] = {"NUL",  "CON",  "PRN",  "AUX",  "COM1", "COM2", "COM3",   "COM4",
                                        "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3",
                                        "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
  const char* name = path;
  std::string stem;
  if (std::strncmp(path, "\\\\.\\", 4) == 0 || std::strncmp(path, "//./", 4) == 0) return 1;
  for (const char* p = path; *p != '\0'; p++)
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  stem.assign(name, std::strcspn(name, "."));
  for (char& character : stem)
    if (character >= 'a' && character <= 'z') character = char(character - 'a' + 'A');
  for (const char* device : DEVICES)
    if (stem == device) return 1;
  return 0;
}

// A name that is a link (a reparse point) stands for the file it finally
// points to, as cp writes through a link.
int systemOutputTarget(const char* path, char* target, int capacity, ToolMessage* message) {
  DWORD attributes = attributesOf(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  wchar_t resolved[MAX_PATH * 4];
  DWORD resolvedLength = 0;
  std::string plain;
  int result = 0;
  if (systemIsSpecialFile(path) || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    if (copyText(path, target, capacity)) return 1;
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", path);
    return 0;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    toolMessageSet(message, "%s: cannot create the output file: it is a folder", path);
    return 0;
  }
  handle = CreateFileW(wideOf(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    toolMessageSet(message, "%s: cannot create the output file: it is a link to a file that does not exist", path);
    goto cleanup;
  }
  resolvedLength = GetFinalPathNameByHandleW(handle, resolved, MAX_PATH * 4, 0);
  if (resolvedLength == 0 || resolvedLength >= MAX_PATH * 4) {
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", path);
    goto cleanup;
  }
  // The final name comes as "\\?\C:\...": the plain form is what the C
  // runtime and MoveFileExW take.
  plain = utf8Of(resolved);
  if (plain.compare(0, 4, "\\\\?\\") == 0) plain.erase(0, 4);
  if (!copyText(plain.c_str(), target, capacity)) {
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
                                FILE** file, int* cleanupEntry, ToolMessage* message) {
  int result = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  size_t length = std::strlen(target);
  size_t nameLength = length + sizeof(TEMPORARY_SUFFIX) - 1;
  *file = nullptr;
  *cleanupEntry = -1;
  temporaryPath[0] = '\0';
  if (length == 0 || nameLength + 1 > size_t(capacity)) {
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", shownPath);
    goto cleanup;
  }
  for (int attempt = 0; attempt < NAME_ATTEMPTS && handle == INVALID_HANDLE_VALUE; attempt++) {
    std::memcpy(temporaryPath, target, length);
    std::memcpy(temporaryPath + length, TEMPORARY_SUFFIX, sizeof(TEMPORARY_SUFFIX));
    fillUniqueName(temporaryPath, nameLength);
    interruptCleanupHold();
    handle = CreateFileW(wideOf(temporaryPath).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) *cleanupEntry = interruptCleanupAdd(CLEANUP_REMOVE_FILE, temporaryPath, -1);
    interruptCleanupRelease();
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    toolMessageSet(message, "%s: cannot create the output file (Windows error %lu)", shownPath,
                   (unsigned long)GetLastError());
    temporaryPath[0] = '\0';
    goto cleanup;
  }
  *file = streamOfHandle(handle);
  if (*file == nullptr) {
    toolMessageSet(message, "%s: cannot create the output file (%s)", shownPath, std::strerror(errno));
    goto cleanup;
  }
  result = 1;
cleanup:
  if (!result && temporaryPath[0] != '\0') {
    DeleteFileW(wideOf(temporaryPath).c_str());
    interruptCleanupDrop(*cleanupEntry);
    *cleanupEntry = -1;
    temporaryPath[0] = '\0';
  }
  return result;
}

// CREATE_NEW first tells a new file from an existing one; an existing disk
// file is cut through its handle.
int systemOpenInPlace(const char* target, const char* shownPath, FILE** file, int* created, int* cleanupEntry,
                      ToolMessage* message) {
  int result = 0;
  std::wstring wide = wideOf(target);
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  *file = nullptr;
  *created = 0;
  *cleanupEntry = -1;
  interruptCleanupHold();
  handle = CreateFileW(wide.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    *created = 1;
    *cleanupEntry = interruptCleanupAdd(CLEANUP_REMOVE_FILE, target, -1);
  } else if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS ||
             systemIsSpecialFile(target)) {
    handle = CreateFileW(wide.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    toolMessageSet(message, "%s: cannot open the output file (Windows error %lu)", shownPath,
                   (unsigned long)GetLastError());
    goto cleanup;
  }
  if (!*created && GetFileType(handle) == FILE_TYPE_DISK && !SetEndOfFile(handle)) {
    toolMessageSet(message, "%s: cannot empty the output file (Windows error %lu)", shownPath,
                   (unsigned long)GetLastError());
    CloseHandle(handle);
    goto cleanup;
  }
  *file = streamOfHandle(handle);
  if (*file == nullptr) {
    toolMessageSet(message, "%s: cannot open the output file (%s)", shownPath, std::strerror(errno));
    goto cleanup;
  }
  if (!*created && GetFileType(handle) == FILE_TYPE_DISK)
    *cleanupEntry = interruptCleanupAdd(CLEANUP_TRUNCATE_OUTPUT, nullptr, _fileno(*file));
  result = 1;
cleanup:
  if (!result) {
    interruptCleanupDrop(*cleanupEntry);
    *cleanupEntry = -1;
    if (*created) DeleteFileW(wide.c_str());
    *created = 0;
  }
  interruptCleanupRelease();
  return result;
}

void systemTruncateOpenFile(FILE* file) {
  std::fflush(file);
  if (GetFileType(HANDLE(_get_osfhandle(_fileno(file)))) == FILE_TYPE_DISK) _chsize(_fileno(file), 0);
}

// The same volume and file index through the open stream and through the
// name, opened without following a link.
int systemTemporaryIsIntact(FILE* file, const char* temporaryPath) {
  BY_HANDLE_FILE_INFORMATION opened, named;
  HANDLE byName = INVALID_HANDLE_VALUE;
  int result = 0;
  DWORD attributes = attributesOf(temporaryPath);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    goto cleanup;
  if (!fileIdentity(HANDLE(_get_osfhandle(_fileno(file))), &opened)) goto cleanup;
  byName = CreateFileW(wideOf(temporaryPath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (!fileIdentity(byName, &named)) goto cleanup;
  result = opened.dwVolumeSerialNumber == named.dwVolumeSerialNumber && opened.nFileIndexHigh == named.nFileIndexHigh &&
                   opened.nFileIndexLow == named.nFileIndexLow
               ? 1
               : 0;
cleanup:
  if (byName != INVALID_HANDLE_VALUE) CloseHandle(byName);
  return result;
}

// MoveFileExW replaces an existing file of the target's name in one step.
int systemReplaceFile(const char* temporaryPath, const char* target, const char* shownPath, ToolMessage* message) {
  if (MoveFileExW(wideOf(temporaryPath).c_str(), wideOf(target).c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
  toolMessageSet(message, "%s: cannot create the output file (Windows error %lu)", shownPath,
                 (unsigned long)GetLastError());
  return 0;
}

// A copy keeps the replaced file's attributes as before: always copied.
int systemMoveWorkFileInPlace(const char* workPath, const char* target) { return 0; }

int systemSameFile(const char* first, const char* second) {
  BY_HANDLE_FILE_INFORMATION a, b;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE one = CreateFileW(wideOf(first).c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE two = CreateFileW(wideOf(second).c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  int same = fileIdentity(one, &a) && fileIdentity(two, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
             a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  if (one != INVALID_HANDLE_VALUE) CloseHandle(one);
  if (two != INVALID_HANDLE_VALUE) CloseHandle(two);
  return same;
}

int systemIsFolder(const char* path) {
  DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int systemFileFacts(const char* path, int64_t* modifiedSeconds, int64_t* sizeBytes, ToolMessage* message) {
  struct _stat64 info;
  if (_wstat64(wideOf(path).c_str(), &info) != 0) {
    toolMessageSet(message, "%s: the input file cannot be opened (%s)", path, std::strerror(errno));
    return 0;
  }
  *modifiedSeconds = int64_t(info.st_mtime);
  *sizeBytes = int64_t(info.st_size);
  return 1;
}

// GetFullPathNameW resolves "." and ".." by name; the result is given with
// forward slashes and a leading one ("/C:/folder/file"), the path part of a
// file URI.
int systemAbsolutePath(const char* path, char* out, int capacity, ToolMessage* message) {
  wchar_t full[MAX_PATH * 4];
  DWORD length = GetFullPathNameW(wideOf(path).c_str(), MAX_PATH * 4, full, nullptr);
  std::string normal;
  if (length == 0 || length >= MAX_PATH * 4) {
    toolMessageSet(message, "%s: the path is too long", path);
    return 0;
  }
  normal = utf8Of(full);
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

namespace {

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGBREAK};

// The C runtime calls this for Ctrl-C and Ctrl-Break; the process then ends
// as those keys end it.
void onInterrupt(int signalNumber) {
  interruptCleanupRun();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void systemInstallInterruptHandlers() {
  for (int signalNumber : INTERRUPT_SIGNALS) signal(signalNumber, onInterrupt);
}

// The handler runs on a thread of its own; a file created in the short
// window before it is listed is the one thing it can miss.
void systemHoldInterrupts() {}

void systemReleaseInterrupts() {}
