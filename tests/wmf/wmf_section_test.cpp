// The filter reading a metafile that is only a section of a larger file:
// under hooks that confine the kernel's open, seek and close to the
// section the way the EPS module's redirection does, and through the EPS
// module itself for a DOS EPS file's WMF preview. Also several loads at
// once on different threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "interface/codes.h"
#include "kernel/kernel_services.h"
#include "tests/wmf/wmf_test_support.h"
#include "toolkit/kernel/kernel_host.h"

using namespace wmf_fixture;

namespace {

constexpr int32_t FMT_WMF = 9;

// The section the hooks below confine the calling thread's file to, and
// the hooks they replaced.
struct ConfinedSection {
  int32_t handle;
  int32_t offset;
  int32_t length;
  KernelOpenHook open;
  KernelSeekHook seek;
  KernelCloseHook close;
};

thread_local ConfinedSection confined;

// Opening yields the open file at the section start.
int32_t FLT_CALL confinedOpen(const char* fileName, int32_t flags, int32_t permission, int32_t hookValue) {
  confined.seek(confined.handle, confined.offset, KERNEL_SEEK_SET, hookValue);
  return confined.handle;
}

// Seeks from the start are shifted, seeks from the end land on the section
// end, positions are told relative to the section.
int32_t FLT_CALL confinedSeek(int32_t handle, int32_t offset, int32_t origin, int32_t hookValue) {
  if (origin == KERNEL_SEEK_SET) {
    offset += confined.offset;
  } else if (origin == KERNEL_SEEK_END) {
    offset = confined.offset + confined.length;
    origin = KERNEL_SEEK_SET;
  }
  return confined.seek(confined.handle, offset, origin, hookValue) - confined.offset;
}

// Closing leaves the file open for its owner.
int32_t FLT_CALL confinedClose(int32_t handle, int32_t hookValue) { return 0; }

void exchangeHooks() { KernelExchangeIoHooks(&confined.open, nullptr, nullptr, &confined.seek, &confined.close, 0); }

// Confines `handle` to [offset, offset + length) until endConfinement.
void beginConfinement(int32_t handle, int32_t offset, int32_t length) {
  confined = {handle, offset, length, confinedOpen, confinedSeek, confinedClose};
  exchangeHooks();
}

void endConfinement() { exchangeHooks(); }

}  // namespace

// Bytes before and after the section are never seen: the probe and the
// load read exactly the section as a whole file.
TEST_F(WmfFilterTest, ReadsOnlyTheConfinedSection) {
  Image image = patternImage(21, 14, 8);
  std::string wmf = buildWmf(bandedPicture(image, 3, true));
  std::string before(101, '\x9A');
  std::string after = buildWmf(bandedPicture(patternImage(3, 3, 24), 1, false));
  std::string path = writeFile(before + wmf + after);
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);

  beginConfinement(handle, int32_t(before.size()), int32_t(wmf.size()));
  KernelSeek(handle, 30, KERNEL_SEEK_SET);
  unsigned char info[IMAGE_INFO_SIZE] = {};
  unsigned char probeRequest[PROBE_REQUEST_SIZE] = {};
  recordSet32(probeRequest, ProbeRequestField::handle, handle);
  recordSetPointer<void*>(probeRequest, ProbeRequestField::imageInfo, info);
  int32_t probed = filter_.info(probeRequest);

  LoadOutcome loaded;
  unsigned char loadRequest[LOAD_REQUEST_SIZE];
  HostLoadState state = {&filter_, nullptr, 0, 0};
  hostBitmapClear(loaded.bitmap);
  hostBuildLoadRequest(loadRequest, "section.wmf", loaded.bitmap, &state);
  loaded.result = filter_.load(loadRequest);
  endConfinement();

  EXPECT_EQ(probed, RES_SUCCESS);
  EXPECT_EQ(recordGet32(info, ImageInfoField::format), FMT_WMF);
  EXPECT_EQ(recordGet32(info, ImageInfoField::width), 21);
  EXPECT_EQ(recordGet32(info, ImageInfoField::height), 14);
  ASSERT_EQ(loaded.result, RES_SUCCESS);
  expectImage(&loaded, image);
  EXPECT_EQ(KernelTestOpenHandles(), 1) << "the filter closed the owner's handle";
  KernelClose(handle);
}

// A section that cuts the metafile short is not a whole metafile; one
// that claims more bytes than the file holds cannot be read.
TEST_F(WmfFilterTest, SectionShorterOrLongerThanItsBytesFails) {
  std::string wmf = buildWmf(bandedPicture(patternImage(8, 8, 24), 2, false));
  std::string path = writeFile(std::string(40, '\0') + wmf);
  struct Case {
    int32_t length;
    int32_t loadResult;
  } cases[] = {{int32_t(wmf.size()) - 8, ERR_FORMAT}, {int32_t(wmf.size()) + 8, ERR_FILE_READ}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
    ASSERT_GE(handle, 0);
    beginConfinement(handle, 40, c.length);
    unsigned char info[IMAGE_INFO_SIZE] = {};
    unsigned char probeRequest[PROBE_REQUEST_SIZE] = {};
    recordSet32(probeRequest, ProbeRequestField::handle, handle);
    recordSetPointer<void*>(probeRequest, ProbeRequestField::imageInfo, info);
    int32_t probed = filter_.info(probeRequest);
    LoadOutcome loaded;
    unsigned char loadRequest[LOAD_REQUEST_SIZE];
    HostLoadState state = {&filter_, nullptr, 0, 0};
    hostBitmapClear(loaded.bitmap);
    hostBuildLoadRequest(loadRequest, "section.wmf", loaded.bitmap, &state);
    loaded.result = filter_.load(loadRequest);
    endConfinement();
    KernelClose(handle);
    EXPECT_EQ(probed, RES_NOT_RECOGNIZED);
    EXPECT_EQ(loaded.result, c.loadResult);
  }
}

// A DOS EPS file whose only preview is a WMF section at an offset: the EPS
// module hands the section to this filter and reports the preview format.
TEST_F(WmfFilterTest, DosEpsWmfPreviewThroughTheEpsModule) {
  Image image = patternImage(30, 20, 4);
  std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 30 20\r\nshowpage\r\n";
  std::string path = writeFile(buildDosEps(postscript, buildWmf(bandedPicture(image, 2, true)), ""), "preview.eps");
  HostFilter eps = {};
  ASSERT_EQ(hostOpenFilter(hostDefaultModulePath(), &eps), 1);

  unsigned char info[IMAGE_INFO_SIZE] = {};
  EXPECT_EQ(hostProbe(&eps, path.c_str(), info), RES_SUCCESS);
  EXPECT_EQ(recordGet32(info, ImageInfoField::format), FMT_EPS_WMF_PREVIEW);
  EXPECT_EQ(recordGet32(info, ImageInfoField::width), 30);
  EXPECT_EQ(recordGet32(info, ImageInfoField::height), 20);
  EXPECT_EQ(recordGet32(info, ImageInfoField::bitsPerPixel), 4);
  EXPECT_KERNEL_CLEAN();

  {
    LoadOutcome loaded;
    hostBitmapClear(loaded.bitmap);
    loaded.result = hostLoad(&eps, path.c_str(), loaded.bitmap, nullptr);
    EXPECT_EQ(loaded.result, RES_SUCCESS);
    if (loaded.result == RES_SUCCESS) expectImage(&loaded, image);
  }
  hostCloseFilter(&eps);
  EXPECT_KERNEL_CLEAN();
}

// Loads on several threads at once each get the whole picture.
TEST_F(WmfFilterTest, ConcurrentLoadsAgree) {
  Image image = patternImage(40, 30, 24);
  std::string path = writeFile(buildWmf(bandedPicture(image, 4, false, COMPRESSION_NONE)));
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; round++) {
        unsigned char bitmap[BITMAP_RECORD_SIZE];
        hostBitmapClear(bitmap);
        int32_t result = hostLoad(&filter_, path.c_str(), bitmap, nullptr);
        bool same = result == RES_SUCCESS;
        for (int y = 0; same && y < image.height; y++) {
          const unsigned char* row = hostBitmapRow(bitmap, y);
          for (int x = 0; same && x < image.width; x++) same = rowColour(row, 24, nullptr, 0, x) == image.colourAt(x, y);
        }
        if (!same) failures[size_t(t)]++;
        hostBitmapRelease(bitmap);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; t++) EXPECT_EQ(failures[size_t(t)], 0) << "thread " << t;
}
