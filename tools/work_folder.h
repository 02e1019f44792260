// The private work folders of one epsconv run. The module opens its input
// by name and writes its EPS by name, so what it reads from a stream and
// what it writes are files in a folder only the user can enter: copies of
// standard input and of other inputs that can be read only once (a FIFO, a
// device), and the EPS before it is put in place of the output. A folder
// is made on first use (in the temporary folder, or beside an output
// file), every file it holds is listed for interrupt_cleanup.h, and the
// folder is removed with what it holds at the end.
#pragma once

#include <cstdint>

#include "tools/tool_message.h"

constexpr int WORK_PATH_CAPACITY = 4096;
// Files one folder holds at a time.
constexpr int WORK_FILES_CAPACITY = 4;
// The most a stream input may hold: a longer one is refused as soon as it
// passes this, before more of it is kept.
constexpr int64_t STREAM_INPUT_LIMIT = int64_t(1) << 30;

struct WorkFolder {
  char path[WORK_PATH_CAPACITY];                        // empty until made
  int folderEntry;                                      // its interrupt_cleanup.h entry
  char files[WORK_FILES_CAPACITY][WORK_PATH_CAPACITY];  // empty slots are ""
  int fileEntries[WORK_FILES_CAPACITY];
  int standardInputCopy;  // the slot of the copy of stdin, or -1 until made
  int streamCopies;       // copies of named streams made so far (their names)
};

// An empty folder record (nothing made yet).
void workFolderInit(WorkFolder* work);
// Makes the folder beside `besidePath` instead of in the temporary folder,
// so a file written there can be renamed onto `besidePath`. Returns 1, or
// 0 with `message` set.
int workFolderMakeBeside(WorkFolder* work, const char* besidePath, ToolMessage* message);
// The full name of the work file `name`, making the folder first if
// needed; the name is listed for removal. Returns 1, or 0 with `message`
// set.
int workFolderFile(WorkFolder* work, const char* name, char* out, int capacity, ToolMessage* message);
// Copies standard input into the folder once and gives the copy's name
// (the same name on every later call). Returns 1, or 0 with `message` set.
int workFolderStandardInput(WorkFolder* work, const char** path, ToolMessage* message);
// Copies the stream `streamPath` (read once, to its end) into a new file of
// the folder; `copy` names it until it is removed. Returns 1, or 0 with
// `message` set.
int workFolderCopyStream(WorkFolder* work, const char* streamPath, const char** copy, ToolMessage* message);
// Removes one work file now (a copy that has served).
void workFolderRemoveFile(WorkFolder* work, const char* path);
// Removes the work files and the folder.
void workFolderRemove(WorkFolder* work);

constexpr char WORK_FILE_STANDARD_INPUT[] = "standard-input";
constexpr char WORK_FILE_EPS_OUTPUT[] = "output.eps";
