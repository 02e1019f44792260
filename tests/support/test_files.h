// Files and folders for tests, and the kernel's leak check.
#pragma once

#include <string>

#include "toolkit/kernel/kernel_host.h"
#include <vector>

// A fresh, empty folder for one test, removed at exit.
std::string testFolder();
// `name` inside a fresh test folder.
std::string testPath(const std::string& name);

// A fresh folder on a file system of its own that holds only `kilobytes`
// KiB (a tmpfs, unmounted at exit), for filling a disk; empty when this
// process may not mount one.
std::string smallFileSystem(int kilobytes);

void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

// Asserts that the kernel holds no live allocation and no open handle.
#define EXPECT_KERNEL_CLEAN()                               \
  do {                                                      \
    EXPECT_EQ(KernelTestLiveAllocations(), 0) << "leaked allocations"; \
    EXPECT_EQ(KernelTestOpenHandles(), 0) << "leaked handles";         \
  } while (0)
