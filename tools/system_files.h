// The operating-system services epsconv needs beyond standard C: private
// work folders, temporary output files created and written through their
// own descriptor, the target of an output name that is a symbolic link,
// facts about an input file, and whether stderr is a terminal.
// posix_system_files.cpp implements them on POSIX; a Win32 build supplies
// the same functions in a file of its own. Every function returns 1 on
// success, or 0 with `message` set to a sentence naming `shownPath`.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tools/tool_message.h"

// Makes a new folder only the calling user can enter, in the system's
// temporary folder ($TMPDIR or /tmp), and writes its path into `path`.
int systemMakePrivateFolder(char* path, int capacity, ToolMessage* message);
// Removes an empty folder made by systemMakePrivateFolder.
void systemRemoveFolder(const char* path);
// Removes a file; a missing file is no error.
void systemRemoveFile(const char* path);

// The file an output name stands for: `path` itself, or, when `path` is a
// symbolic link, the file it finally points to (as cp writes through a
// link). A link whose target does not exist, and an output name that is a
// folder, are refused.
int systemOutputTarget(const char* path, char* target, int capacity, ToolMessage* message);

// Creates a new, empty file `target` + ".epsconv-XXXXXX" beside `target`,
// exclusively and without following links, and opens it for binary
// writing through the descriptor that created it. Its permission bits are
// those of an existing `target`, else those of a new file under the
// umask. Writes the temporary name into `temporaryPath`.
int systemCreateTemporaryBeside(const char* target, const char* shownPath, char* temporaryPath, int capacity,
                                FILE** file, ToolMessage* message);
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
