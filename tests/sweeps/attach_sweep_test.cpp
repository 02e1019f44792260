// Fault sweeps over the module's attach: the process attach on the
// module's own objects (moduleMain, with the real siblings beside the test
// binary), and the load of the shared module itself through the host,
// whose load glue runs the same attach. Through the shared fault sweep,
// allocation 1, 2, 3 ... fails, once and from the nth on, until an attach
// runs without a fault. The attach either succeeds (1) or is refused (0)
// and then holds nothing; in both cases the module answers afterwards, and
// a detach leaves the kernel clean.
#include <gtest/gtest.h>

#include <thread>

#include "interface/codes.h"
#include "interface/records.h"
#include "module/module_main.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/test_files.h"
#include "tests/sweeps/call_outcomes.h"
#include "tests/sweeps/sample_files.h"

// The module's own objects export these under the same names as the
// shared module does.
extern "C" int32_t FLT_CALL fltInfo(void* probeRequest);

namespace {

// The attach's allowed results.
const int32_t ATTACH_ALLOWED[] = {1, 0};

bool attachResultAllowed(int32_t result) {
  for (int32_t allowed : ATTACH_ALLOWED) {
    if (result == allowed) return true;
  }
  return false;
}

// An address inside the test binary: the module's siblings are looked for
// in the folder of the file that holds it, which is where the build puts
// the real KVXTIFFM.DLL and KVXWMFFM.DLL.
void moduleAnchor() {}

// The module's objects as a HostFilter, so the sample writer and the
// probes can call them like a loaded filter.
HostFilter staticFilter() {
  HostFilter filter = {};
  filter.info = fltInfo;
  return filter;
}

// Allocations fail once, then from the nth on.
const FaultSweep ATTACH_SWEEPS[] = {{KERNEL_TEST_ALLOCATE, -1, 1000, 0}, {KERNEL_TEST_ALLOCATE, -1, 1000, 1}};

class AttachSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    HostFilter writer = {};
    ASSERT_EQ(hostOpenFilter(hostDefaultModulePath(), &writer), 1);
    files_ = writeSampleFiles(&writer, testFolder());
    hostCloseFilter(&writer);
    ASSERT_FALSE(files_.empty());
    ASSERT_EQ(KernelTestLiveBlocks(), 0);
  }
  void TearDown() override {
    KernelTestClearFaults();
    while (moduleAttachCount() > 0) moduleMain(reinterpret_cast<PlatformModule>(&moduleAnchor), MODULE_PROCESS_DETACH, nullptr);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0);
  }
  const SampleFile& file(const char* name) {
    for (const SampleFile& sample : files_) {
      if (sample.name == name) return sample;
    }
    return files_[0];
  }
  std::vector<SampleFile> files_;
};

// moduleMain's process attach under allocation faults: refused means no
// slot, no block, no siblings (so previews are not recognised), and the
// raster probe still works; accepted means one block and both previews.
TEST_F(AttachSweep, ProcessAttach) {
  PlatformModule anchor = reinterpret_cast<PlatformModule>(&moduleAnchor);
  HostFilter filter = staticFilter();
  for (const FaultSweep& sweep : ATTACH_SWEEPS) {
    int32_t attached = 0;
    int injectedRuns = runFaultSweep(
        sweep, [] {}, [&] { attached = moduleMain(anchor, MODULE_PROCESS_ATTACH, nullptr); },
        [&](int32_t, bool injected) {
          EXPECT_TRUE(attachResultAllowed(attached)) << attached;
          EXPECT_EQ(KernelTestLiveAllocations(), 0);
          EXPECT_EQ(moduleAttachCount(), attached);
          EXPECT_EQ(KernelTestLiveBlocks(), attached) << "a refused attach keeps no block";
          if (!injected) {
            EXPECT_EQ(attached, 1);
          }

          // The module answers either way; only an accepted attach has siblings.
          EXPECT_EQ(probePath(&filter, file("writer_raster").path).result, RES_SUCCESS);
          EXPECT_EQ(probePath(&filter, file("tiff_preview").path).result, attached ? RES_SUCCESS : RES_NOT_RECOGNIZED);
          EXPECT_EQ(probePath(&filter, file("wmf_preview").path).result, attached ? RES_SUCCESS : RES_NOT_RECOGNIZED);
          // A preview probe on another thread uses a block of its own, freed
          // when that thread ends.
          std::thread([&] { probePath(&filter, file("tiff_preview").path); }).join();

          EXPECT_EQ(moduleMain(anchor, MODULE_PROCESS_DETACH, nullptr), 1);
          EXPECT_EQ(moduleAttachCount(), 0);
          EXPECT_KERNEL_CLEAN();
          EXPECT_EQ(KernelTestLiveBlocks(), 0) << "detach frees the block and the slot";
        });
    EXPECT_GE(injectedRuns, 1) << "an attach allocates";
  }
}

// The shared module loaded by the host under allocation faults: the load
// itself never fails on POSIX (a refused attach leaves the module without
// siblings; on Windows the refusal fails the load), raster files load, and
// unloading leaves nothing behind.
TEST_F(AttachSweep, ModuleLoad) {
  for (const FaultSweep& sweep : ATTACH_SWEEPS) {
    HostFilter filter = {};
    int opened = 0;
    int injectedRuns = runFaultSweep(
        sweep, [&] { filter = HostFilter{}; }, [&] { opened = hostOpenFilter(hostDefaultModulePath(), &filter); },
        [&](int32_t, bool injected) {
#if defined(_WIN32)
          // DllMain's refusal fails LoadLibraryA itself, and leaves nothing.
          if (!opened) {
            EXPECT_TRUE(injected);
            EXPECT_KERNEL_CLEAN();
            EXPECT_EQ(KernelTestLiveBlocks(), 0);
            return;
          }
#endif
          ASSERT_EQ(opened, 1);
          int32_t attached = KernelTestLiveBlocks();
          EXPECT_TRUE(attachResultAllowed(attached)) << "blocks after load: " << attached;
          if (!injected) {
            EXPECT_EQ(attached, 1);
          }

          EXPECT_EQ(loadPath(&filter, file("gray8_defs").path).result, RES_SUCCESS);
          EXPECT_EQ(loadPath(&filter, file("tiff_preview").path).result, attached ? RES_SUCCESS : ERR_FORMAT)
              << "without siblings the host's InfoCallback does not identify the preview";
          hostCloseFilter(&filter);
          EXPECT_KERNEL_CLEAN();
          EXPECT_EQ(KernelTestLiveBlocks(), 0);
          EXPECT_EQ(KernelTestLiveHostObjects(), 0);
        });
    EXPECT_GE(injectedRuns, 1) << "a module load allocates";
  }
}

}  // namespace
