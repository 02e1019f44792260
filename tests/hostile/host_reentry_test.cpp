// A host that calls back into the module and the kernel from inside a
// preview delegation, through the loaded module and the real siblings:
// - from a kernel hook of its own, which the section's seek hook forwards
//   to while the redirection is in force: a nested probe of a DOS EPS
//   file is refused, also when the delegation runs on the shared fallback
//   block and the kernel can make the thread's own block again by then;
// - from its RowCallback: it runs outside the redirection, so the host's
//   own kernel calls (opening and seeking another file, probing it with
//   the TIFF filter, probing a DOS EPS file with this module) see whole
//   files, while the preview's rows go on arriving intact.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "tests/support/fixtures/tiff_fixtures.h"
#include "tests/support/fixtures/wmf_fixtures.h"
#include "tests/support/test_files.h"
#include "tests/sweeps/call_outcomes.h"
#include "toolkit/host/host.h"

namespace {

const std::string DOS_POSTSCRIPT = "%!PS-Adobe-3.0 EPSF-3.0\n";
constexpr uint32_t SECTION_START = 30 + 24;  // the preview follows the 24-byte PostScript section

// DOS EPS files with a TIFF or a WMF preview of width x height.
std::string tiffPreviewFile(uint32_t width, uint32_t height) {
  return dosEpsWithTiffPreview(DOS_POSTSCRIPT, handMadeGrey8Tiff(width, height));
}
std::string wmfPreviewFile(int width, int height) {
  std::string wmf =
      wmf_fixture::buildWmf(wmf_fixture::bandedPicture(wmf_fixture::patternImage(width, height, 8), 1, false));
  return wmf_fixture::buildDosEps(DOS_POSTSCRIPT, wmf, "");
}

// ---- A kernel seek hook of the host's --------------------------------------

// What the host's seek hook does once, when it sees the sibling's rewind
// to the section start: probe `nestedHandle` with the module.
struct NestedProbe {
  const HostFilter* filter = nullptr;
  int32_t nestedHandle = -1;
  bool armed = false;
  ProbeOutcome outcome;
};
thread_local NestedProbe nestedProbe;
thread_local KernelSeekHook hostPreviousSeek = nullptr;

int32_t FLT_CALL hostSeekHook(int32_t handle, int32_t offset, int32_t origin, int32_t hookValue) {
  if (nestedProbe.armed && origin == KERNEL_SEEK_SET && offset == int32_t(SECTION_START)) {
    nestedProbe.armed = false;
    nestedProbe.outcome = probeHandle(nestedProbe.filter, nestedProbe.nestedHandle);
  }
  return hostPreviousSeek(handle, offset, origin, hookValue);
}

// Swaps the host's seek hook in or out on the calling thread.
void exchangeHostSeekHook(void** slot) { KernelExchangeIoHooks(nullptr, nullptr, nullptr, slot, nullptr, 0); }

class HostReentry : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    ASSERT_EQ(hostOpenFilter(hostDefaultModulePath(), &filter_), 1);
    baseBlocks_ = KernelTestLiveBlocks();
  }
  void TearDown() override {
    KernelTestClearFaults();
    hostCloseFilter(&filter_);
    EXPECT_KERNEL_CLEAN();
  }
  HostFilter filter_ = {};
  int32_t baseBlocks_ = 0;
};

// A thread whose first block cannot be made delegates on the fallback
// block; the host's hook then probes a DOS EPS file, at a moment the kernel
// could make the thread's block again. The nested probe must find the
// redirection in force and be refused; the outer probe goes on unharmed.
TEST_F(HostReentry, ANestedProbeFromAKernelHookIsRefusedOnEitherBlock) {
  std::string outer = testPath("reentry_outer.eps");
  std::string nested = testPath("reentry_nested.eps");
  writeBytes(outer, tiffPreviewFile(4, 3));
  writeBytes(nested, tiffPreviewFile(5, 2));
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "on the fallback block" : "on the thread's own block");
    std::thread([&] {
      void* slot = reinterpret_cast<void*>(hostSeekHook);
      int32_t outerHandle = KernelOpen(outer.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
      int32_t nestedHandle = KernelOpen(nested.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
      ASSERT_GE(outerHandle, 0);
      ASSERT_GE(nestedHandle, 0);
      nestedProbe = NestedProbe{&filter_, nestedHandle, true, ProbeOutcome{}};
      exchangeHostSeekHook(&slot);
      hostPreviousSeek = reinterpret_cast<KernelSeekHook>(slot);
      // The probe's second allocation is the thread's block (the first is
      // its statement buffer); only that one fails.
      if (fallback) KernelTestSetFault(KERNEL_TEST_ALLOCATE, 2, 0, -1);
      ProbeOutcome outcome = probeHandle(&filter_, outerHandle);
      if (fallback) {
        EXPECT_EQ(KernelTestFaultsInjected(), 1);
      }
      KernelTestClearFaults();
      exchangeHostSeekHook(&slot);
      EXPECT_FALSE(nestedProbe.armed) << "the host's hook never saw the sibling's rewind";
      EXPECT_EQ(resultName(nestedProbe.outcome.result), resultName(RES_NOT_RECOGNIZED));
      EXPECT_EQ(resultName(outcome.result), resultName(RES_SUCCESS));
      EXPECT_EQ(outcome.format, FMT_EPS_TIFF_PREVIEW);
      EXPECT_EQ(outcome.width, 4);
      EXPECT_EQ(outcome.height, 3);
      EXPECT_EQ(resultName(probeHandle(&filter_, nestedHandle).result), resultName(RES_SUCCESS))
          << "afterwards the same file probes as it should";
      KernelClose(nestedHandle);
      KernelClose(outerHandle);
    }).join();
    EXPECT_EQ(KernelTestLiveBlocks(), baseBlocks_);
  }
}

// ---- The host's RowCallback ------------------------------------------------

// What the host does on the first row of the preview.
struct RowWork {
  const HostFilter* epsFilter;
  const HostFilter* tiffFilter;
  std::string plainFile;        // read and sized through the kernel
  std::string plainBytes;
  std::string plainTiff;        // probed with the TIFF filter: 5 x 2
  std::string otherDosEps;      // probed with this module: 6 x 5 TIFF preview
  int32_t plainSize = -2;
  std::string plainStart;
  ProbeOutcome tiffProbe;
  ProbeOutcome epsProbe;
  int32_t rowsSeen = 0;
};

int32_t FLT_CALL doHostWorkOnFirstRow(void* context, const unsigned char* bitmap, const unsigned char* row,
                                      int32_t rowIndex, int32_t flags) {
  RowWork* work = static_cast<RowWork*>(context);
  if (work->rowsSeen++ == 0) {
    int32_t handle = KernelOpen(work->plainFile.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
    if (handle >= 0) {
      char start[8] = {0};
      work->plainSize = KernelSeek(handle, 0, KERNEL_SEEK_END);
      KernelSeek(handle, 0, KERNEL_SEEK_SET);
      int32_t got = KernelRead(handle, start, int32_t(sizeof start));
      work->plainStart.assign(start, size_t(got > 0 ? got : 0));
      KernelClose(handle);
    }
    work->tiffProbe = probePath(work->tiffFilter, work->plainTiff);
    work->epsProbe = probePath(work->epsFilter, work->otherDosEps);
  }
  return 1;
}

TEST_F(HostReentry, TheHostsRowCallbackRunsOutsideTheRedirection) {
  char tiffPath[512];
  HostFilter tiffFilter = {};
  hostPathBesideExecutable("KVXTIFFM.DLL", tiffPath, int(sizeof tiffPath));
  ASSERT_EQ(hostOpenFilter(tiffPath, &tiffFilter), 1);
  std::string plainFile = testPath("reentry_plain.bin");
  std::string plainBytes = "plain file, whole";
  std::string plainTiff = testPath("reentry_plain.tif");
  std::string otherDosEps = testPath("reentry_other.eps");
  writeBytes(plainFile, plainBytes);
  writeBytes(plainTiff, handMadeGrey8Tiff(5, 2));
  writeBytes(otherDosEps, tiffPreviewFile(6, 5));
  struct {
    const char* name;
    std::string bytes;
  } previews[] = {{"TIFF preview", tiffPreviewFile(4, 3)}, {"WMF preview", wmfPreviewFile(4, 3)}};
  for (const auto& preview : previews) {
    SCOPED_TRACE(preview.name);
    std::string path = testPath("reentry_preview.eps");
    writeBytes(path, preview.bytes);
    LoadOutcome plainLoad = loadPath(&filter_, path);

    RowWork work = {&filter_, &tiffFilter, plainFile, plainBytes, plainTiff, otherDosEps, -2, {}, {}, {}, 0};
    HostLoadOptions options = {0, 0, doHostWorkOnFirstRow, &work};
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    int32_t result = hostLoad(&filter_, path.c_str(), bitmap, &options);
    hostBitmapRelease(bitmap);

    EXPECT_EQ(resultName(result), resultName(plainLoad.result));
    EXPECT_EQ(resultName(result), resultName(RES_SUCCESS));
    EXPECT_EQ(work.rowsSeen, 3);
    EXPECT_EQ(work.plainSize, int32_t(plainBytes.size())) << "the host's own file, not the preview section";
    EXPECT_EQ(work.plainStart, plainBytes.substr(0, 8));
    EXPECT_EQ(resultName(work.tiffProbe.result), resultName(RES_SUCCESS));
    EXPECT_EQ(work.tiffProbe.width, 5) << "the TIFF filter read the host's TIFF, not the preview";
    EXPECT_EQ(work.tiffProbe.height, 2);
    EXPECT_EQ(resultName(work.epsProbe.result), resultName(RES_SUCCESS));
    EXPECT_EQ(work.epsProbe.width, 6);
    EXPECT_EQ(work.epsProbe.height, 5);
  }
  hostCloseFilter(&tiffFilter);
}

}  // namespace
