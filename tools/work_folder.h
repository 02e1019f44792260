// The private work folder of one epsconv run: a copy of standard input (the
// module opens its input by name) and the EPS the module writes by name
// before it is copied to the output. The folder is made on first use, only
// the user can enter it, and it is removed with what it holds at the end.
#pragma once

#include "tools/tool_message.h"

constexpr int WORK_PATH_CAPACITY = 4096;

struct WorkFolder {
  char path[WORK_PATH_CAPACITY];  // empty until made
  char standardInputCopy[WORK_PATH_CAPACITY];  // set once stdin has been copied
};

// The full name of the work file `name` (WORK_FILE_*), making the folder
// first if needed. Returns 1, or 0 with `message` set.
int workFolderFile(WorkFolder* work, const char* name, char* out, int capacity, ToolMessage* message);
// Copies standard input into the folder once and gives the copy's name
// (the same name on every later call). Returns 1, or 0 with `message` set.
int workFolderStandardInput(WorkFolder* work, const char** path, ToolMessage* message);
// Removes the work files and the folder.
void workFolderRemove(WorkFolder* work);

constexpr char WORK_FILE_STANDARD_INPUT[] = "standard-input";
constexpr char WORK_FILE_EPS_OUTPUT[] = "output.eps";
