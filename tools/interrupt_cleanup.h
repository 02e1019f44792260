// What epsconv removes when it is stopped by a signal (Ctrl-C, kill, a
// reader that closed the pipe): its temporary output files, the files of
// its private folders and the folders themselves, and a thumbnail written
// in place, which is cut back to no bytes. A normal exit removes them
// through its own cleanup; this list only covers the stop that never
// reaches it.
//
// A signal handler has no context argument, so the list is the process's
// own: a fixed table of names copied in before they are armed, read by the
// handler with only async-signal-safe calls (unlink, rmdir, ftruncate).
#pragma once

// What the handler does with one entry.
enum CleanupAction {
  CLEANUP_REMOVE_FILE,
  CLEANUP_REMOVE_FOLDER,    // after every file
  CLEANUP_TRUNCATE_OUTPUT,  // an output written in place: cut to 0 bytes
};

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE (on
// Windows, Ctrl-C and Ctrl-Break). Each removes what is listed, then ends
// the process by the same signal with its default action.
void interruptCleanupInstall();

// Holds off the handlers while a file is created and listed, so no signal
// falls between the two; calls nest.
void interruptCleanupHold();
void interruptCleanupRelease();

// Lists `path` (or, for CLEANUP_TRUNCATE_OUTPUT, the open `descriptor`).
// Returns the entry's number for interruptCleanupDrop, or -1 when the table
// is full or the name too long (the file is then only removed by the
// normal cleanup).
int interruptCleanupAdd(CleanupAction action, const char* path, int descriptor);
// Takes an entry off the list once the file is gone or finished; -1 is
// ignored.
void interruptCleanupDrop(int entry);

// For the platform's handlers: carries out every listed entry, files
// first, then folders, and takes them off the list.
void interruptCleanupRun();
