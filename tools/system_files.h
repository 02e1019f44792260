// The operating-system services epsconv needs beyond standard C: private
// work folders, temporary output files created and written through their
// own descriptor, outputs written in place, the target of an output name
// that is a symbolic link, facts about an input file, whether stderr is a
// terminal, and the signal handlers of interrupt_cleanup.h. File names are
// UTF-8 on every system (on Windows they are turned into wide names).
// posix_system_files.cpp implements them on POSIX; a Win32 build supplies
// the same functions in a file of its own. Every function returns 1 on
// success, or 0 with `message` set to a sentence naming `shownPath`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tool_message.h"

// The command line's arguments as UTF-8 text, `pointers` null-terminated
// like argv.
struct CommandArguments {
  std::vector<std::string> words;
  std::vector<char*> pointers;
};
// The arguments of this process: on POSIX `argv` as it is (the shell has
// expanded patterns); on Windows the wide command line turned into UTF-8,
// with each argument that holds '*' or '?' (which no Windows file name
// holds) replaced by the names it matches, sorted, or kept when it matches
// none, as a POSIX shell does (cmd.exe expands nothing).
void systemCommandArguments(int argc, char** argv, CommandArguments* arguments);

// Makes a new folder only the calling user can enter and writes its path
// into `path`: beside `besidePath` (named besidePath + ".epsconv-XXXXXX"),
// or for a null `besidePath` in the system's temporary folder ($TMPDIR or
// /tmp). The folder is listed for interrupt_cleanup.h from the moment it
// exists; `cleanupEntry` receives its entry.
int systemMakePrivateFolder(const char* besidePath, char* path, int capacity, int* cleanupEntry,
                            ToolMessage* message);
// Removes an empty folder made by systemMakePrivateFolder.
void systemRemoveFolder(const char* path);
// Removes a file; a missing file is no error.
void systemRemoveFile(const char* path);
// The same three for a signal handler: they call nothing but the system.
void systemRemoveFileNow(const char* path);
void systemRemoveFolderNow(const char* path);
void systemTruncateDescriptorNow(int descriptor);

// fopen for a UTF-8 name.
FILE* systemOpenFile(const char* path, const char* mode);

// 1 when `path` names standard output under another name (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1), so it is written as "-" is.
int systemNamesStandardOutput(const char* path);
// 1 when `path` exists and is neither a regular file nor a folder, after
// links: a FIFO, a device, a socket. Such a file is read once (as an
// input) or written into (as an output), never replaced.
int systemIsSpecialFile(const char* path);

// The file an output name stands for: `path` itself, or, when `path` is a
// symbolic link, the file it finally points to (as cp writes through a
// link). A link whose target does not exist, and an output name that is a
// folder, are refused.
int systemOutputTarget(const char* path, char* target, int capacity, ToolMessage* message);

// Creates a new, empty file `target` + ".epsconv-XXXXXX" beside `target`,
// exclusively and without following links, and opens it for binary
// writing through the descriptor that created it. Its permission bits are
// those of an existing `target`, else those of a new file under the
// umask. Writes the temporary name into `temporaryPath`; the file is
// listed for interrupt_cleanup.h from the moment it exists (`cleanupEntry`).
int systemCreateTemporaryBeside(const char* target, const char* shownPath, char* temporaryPath, int capacity,
                                FILE** file, int* cleanupEntry, ToolMessage* message);
// Opens the output `target` itself for binary writing: a regular file is
// cut to no bytes and written in place (it keeps its identity, so a reader
// that holds it open sees the new bytes), a missing one is created under
// the umask, a FIFO or a device is written into. `created` says whether
// the file was made; an existing regular file is listed for
// interrupt_cleanup.h to be cut back (`cleanupEntry`, else -1).
int systemOpenInPlace(const char* target, const char* shownPath, FILE** file, int* created, int* cleanupEntry,
                      ToolMessage* message);
// Cuts an output opened in place back to no bytes (a regular file only).
void systemTruncateOpenFile(FILE* file);

// 1 when the name `temporaryPath` still stands for the open `file` (not
// for a link or another file put in its place since it was created).
int systemTemporaryIsIntact(FILE* file, const char* temporaryPath);
// Puts the finished temporary file in the place of `target` in one step.
int systemReplaceFile(const char* temporaryPath, const char* target, const char* shownPath, ToolMessage* message);
// Puts a finished file of the private work folder in the place of a
// regular or missing `target` in one rename, with the permission bits an
// output gets (those of the file it replaces, else a new file's under the
// umask). 1 when done; 0 when it cannot be done so (another file system,
// another kind of target, or no such rename on this system), with the
// file left readable for the copy that is made instead.
int systemMoveWorkFileInPlace(const char* workPath, const char* target);

// 1 when both names stand for one existing file (after links).
int systemSameFile(const char* first, const char* second);
// 1 when `path` names a folder.
int systemIsFolder(const char* path);
// The last change time (seconds since 1970) and size in bytes of a file.
int systemFileFacts(const char* path, int64_t* modifiedSeconds, int64_t* sizeBytes, ToolMessage* message);
// `path` made absolute against the current folder ("." and ".." segments
// removed by their names alone; links are not followed).
int systemAbsolutePath(const char* path, char* out, int capacity, ToolMessage* message);

// 1 when the standard error stream is a terminal.
int systemStderrIsTerminal();
// Milliseconds on a clock that never goes back.
int64_t systemMonotonicMillis();

// The signal side of interrupt_cleanup.h: installs its handlers, and
// holds them off (blocks the signals) while a file is created and listed.
void systemInstallInterruptHandlers();
void systemHoldInterrupts();
void systemReleaseInterrupts();
