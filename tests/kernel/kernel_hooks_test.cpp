// The I/O hook exchange: per thread, restored by a second identical call,
// and forwarding to the previous seek reaches the real file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/test_files.h"

namespace {

// What a thread's hooks saw, kept per thread so that threads can be
// compared.
struct HookRecord {
  int32_t seeks = 0;
  int32_t opens = 0;
  int32_t closes = 0;
  int32_t lastHookValue = 0;
  KernelSeekHook previousSeek = nullptr;
};
thread_local HookRecord hookRecord;

int32_t FLT_CALL countingSeek(int32_t handle, int32_t offset, int32_t origin, int32_t hookValue) {
  hookRecord.seeks += 1;
  hookRecord.lastHookValue = hookValue;
  return hookRecord.previousSeek(handle, offset + 1, origin, hookValue);  // shifted by one byte
}

int32_t FLT_CALL fixedOpen(const char* fileName, int32_t flags, int32_t permission, int32_t hookValue) {
  hookRecord.opens += 1;
  return 77;
}

int32_t FLT_CALL countingClose(int32_t handle, int32_t hookValue) {
  hookRecord.closes += 1;
  return 0;
}

// Installs the three hooks for the calling thread; the slots then hold the
// previous hooks, and a second call with the same slots restores them.
struct HookSlots {
  void* open;
  void* seek;
  void* close;
};
void exchange(HookSlots* slots) {
  KernelExchangeIoHooks(&slots->open, nullptr, nullptr, &slots->seek, &slots->close, 0);
  std::memcpy(&hookRecord.previousSeek, &slots->seek, sizeof(void*));
}
HookSlots ourHooks() {
  HookSlots slots;
  KernelOpenHook open = fixedOpen;
  KernelSeekHook seek = countingSeek;
  KernelCloseHook close = countingClose;
  std::memcpy(&slots.open, &open, sizeof(void*));
  std::memcpy(&slots.seek, &seek, sizeof(void*));
  std::memcpy(&slots.close, &close, sizeof(void*));
  return slots;
}

class KernelHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    path = testPath("hooked.bin");
    writeBytes(path, "0123456789");
    hookRecord = HookRecord();
  }
  void TearDown() override { EXPECT_KERNEL_CLEAN(); }
  std::string path;
};

TEST_F(KernelHooks, ExchangeInstallsHooksAndASecondCallRestores) {
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  HookSlots slots = ourHooks();
  exchange(&slots);
  ASSERT_NE(hookRecord.previousSeek, nullptr);

  EXPECT_EQ(KernelOpen("anything", KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ), 77);
  EXPECT_EQ(KernelSeek(handle, 3, KERNEL_SEEK_SET), 4) << "the hook forwards to the real seek";
  char byte = 0;
  EXPECT_EQ(KernelRead(handle, &byte, 1), 1) << "reads are not hooked";
  EXPECT_EQ(byte, '4');
  KernelClose(handle);  // goes to the hook: the file stays open
  EXPECT_EQ(hookRecord.opens, 1);
  EXPECT_EQ(hookRecord.seeks, 1);
  EXPECT_EQ(hookRecord.closes, 1);
  EXPECT_NE(hookRecord.lastHookValue, 0);
  EXPECT_EQ(KernelTestOpenHandles(), 1);

  exchange(&slots);  // the slots give the real hooks back and receive ours
  KernelOpenHook returned;
  std::memcpy(&returned, &slots.open, sizeof(void*));
  EXPECT_EQ(returned, &fixedOpen);
  EXPECT_EQ(KernelSeek(handle, 3, KERNEL_SEEK_SET), 3);
  KernelClose(handle);
  EXPECT_EQ(hookRecord.seeks, 1);
  EXPECT_EQ(hookRecord.closes, 1);
}

TEST_F(KernelHooks, NullSlotsAreSkippedAndANullHookMeansTheKernelsOwn) {
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  void* seekSlot = nullptr;  // holds a null hook
  KernelExchangeIoHooks(nullptr, nullptr, nullptr, &seekSlot, nullptr, 0);
  EXPECT_NE(seekSlot, nullptr) << "the slot received the hook in force";
  EXPECT_EQ(KernelSeek(handle, 5, KERNEL_SEEK_SET), 5);
  KernelExchangeIoHooks(nullptr, nullptr, nullptr, &seekSlot, nullptr, 0);
  EXPECT_EQ(KernelSeek(handle, 6, KERNEL_SEEK_SET), 6);
  KernelClose(handle);
}

// Two threads hook at the same time with different hooks; a third works
// unhooked meanwhile. None sees the others' hooks.
TEST_F(KernelHooks, HooksActForTheCallingThreadOnly) {
  std::atomic<int> installed{0};
  std::atomic<int> unhookedResult{-100};
  auto hookedThread = [&](int32_t* seeksSeen, int32_t* position) {
    int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
    HookSlots slots = ourHooks();
    exchange(&slots);
    installed.fetch_add(1);
    while (installed.load() < 3) std::this_thread::yield();
    for (int i = 0; i < 100; ++i) *position = KernelSeek(handle, 2, KERNEL_SEEK_SET);
    exchange(&slots);
    *seeksSeen = hookRecord.seeks;
    KernelClose(handle);
  };
  int32_t seeksA = 0, seeksB = 0, positionA = 0, positionB = 0;
  std::thread a(hookedThread, &seeksA, &positionA);
  std::thread b(hookedThread, &seeksB, &positionB);
  std::thread unhooked([&] {
    int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
    installed.fetch_add(1);
    while (installed.load() < 3) std::this_thread::yield();
    int32_t result = 0;
    for (int i = 0; i < 100; ++i) result = KernelSeek(handle, 2, KERNEL_SEEK_SET);
    unhookedResult = result;
    KernelClose(handle);
    EXPECT_EQ(hookRecord.seeks, 0);
  });
  a.join();
  b.join();
  unhooked.join();
  EXPECT_EQ(seeksA, 100);
  EXPECT_EQ(seeksB, 100);
  EXPECT_EQ(positionA, 3);
  EXPECT_EQ(positionB, 3);
  EXPECT_EQ(unhookedResult.load(), 2);
  EXPECT_EQ(hookRecord.seeks, 0) << "the main thread saw no hook";
}

// A seek fault is counted where the file is touched: a hooked seek that
// forwards fails at the real seek, and counts once.
TEST_F(KernelHooks, SeekFaultStrikesAtTheRealSeekBehindAHook) {
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  HookSlots slots = ourHooks();
  exchange(&slots);
  KernelTestClearFaults();
  KernelTestSetFault(KERNEL_TEST_SEEK, 1, 0, -1);
  EXPECT_LT(KernelSeek(handle, 0, KERNEL_SEEK_SET), 0);
  EXPECT_EQ(hookRecord.seeks, 1);
  EXPECT_EQ(KernelTestFaultsInjected(), 1);
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_SET), 1);
  exchange(&slots);
  KernelTestClearFaults();
  KernelClose(handle);
}

}  // namespace
