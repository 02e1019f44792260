// Probing and loading DOS EPS files through fake sibling filters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interface/codes.h"
#include "module/siblings.h"
#include "module/thread_block.h"
#include "tests/preview/dos_eps_files.h"
#include "tests/support/test_files.h"

namespace {

const std::string postScript = "%!PS-Adobe-3.0 EPSF-3.0\n";  // 24 bytes

std::string hexOf(const std::string& bytes) {
  std::string text;
  char pair[3];
  for (unsigned char byte : bytes) {
    std::snprintf(pair, sizeof(pair), "%02x", byte);
    text += pair;
  }
  return text;
}

// What the fake sibling reports for a recognised section.
std::string siblingReport(const char* kind, const std::string& section, int32_t sectionOffset) {
  std::string first = hexOf(section.substr(0, 8));
  return std::string(kind) + " " + first + " entry=" + std::to_string(30 - sectionOffset) +
         " end=" + std::to_string(section.size()) + " end5=" + std::to_string(section.size()) + " reopen=" + first;
}

// The row the fake sibling delivers for a section.
std::string siblingRow(char kind, const std::string& section) {
  std::string row(16, '\0');
  uint32_t length = uint32_t(section.size());
  row[0] = kind;
  row.replace(1, 8, section.substr(0, 8));
  for (int i = 0; i < 4; ++i) row[size_t(9 + i)] = char((length >> (8 * i)) & 0xFF);
  return row;
}

std::string writeFile(const std::string& bytes) {
  std::string path = testPath("file.eps");
  writeBytes(path, bytes);
  return path;
}

class PreviewDelegation : public ::testing::Test {
 protected:
  void SetUp() override { KernelTestClearFaults(); }
  void TearDown() override {
    KernelTestClearFaults();
    unloadSiblings();
    freeBlock(1);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0) << "leaked per-thread blocks";
  }
  // Loads the fake siblings of one variant folder, as if this module lived
  // there.
  void useSiblings(const std::string& variant) {
    loadSiblingsBeside((siblingVariantFolder(variant) + "/KVXEPSFM.DLL").c_str());
  }
};

TEST_F(PreviewDelegation, BothPreviewsAreReadThroughTheTiffOne) {
  std::string wmf = fakeWmfSection(40, 2);
  std::string tiff = fakeTiffSection(50, 1);
  std::string path = writeFile(dosEpsFile(postScript, wmf, tiff));
  int32_t tiffOffset = 30 + 24 + 40;
  useSiblings("full");

  PreviewProbeOutcome probe = probePreview(path);
  EXPECT_EQ(probe.result, RES_SUCCESS);
  EXPECT_EQ(probe.format, FMT_EPS_TIFF_PREVIEW);
  EXPECT_EQ(probe.width, 50) << "the rest of the ImageInfo is the sibling's";
  EXPECT_EQ(probe.compression, siblingReport("TIFF", tiff, tiffOffset));
  EXPECT_TRUE(probe.wholeFileAfter);

  PreviewLoadOutcome load = loadPreview(path, FMT_EPS_TIFF_PREVIEW);
  EXPECT_EQ(load.result, RES_SUCCESS);
  EXPECT_EQ(load.rows, 1);
  EXPECT_EQ(load.row, siblingRow('T', tiff));
  load = loadPreview(path, FMT_EPS_WMF_PREVIEW);
  EXPECT_EQ(load.result, RES_SUCCESS);
  EXPECT_EQ(load.row, siblingRow('W', wmf));
}

TEST_F(PreviewDelegation, WmfPreviewAloneIsReadThroughTheWmfSibling) {
  std::string wmf = fakeWmfSection(33, 3);
  std::string path = writeFile(dosEpsFile(postScript, wmf, ""));
  useSiblings("full");
  PreviewProbeOutcome probe = probePreview(path);
  EXPECT_EQ(probe.result, RES_SUCCESS);
  EXPECT_EQ(probe.format, FMT_EPS_WMF_PREVIEW);
  EXPECT_EQ(probe.compression, siblingReport("WMF", wmf, 30 + 24));
  EXPECT_TRUE(probe.wholeFileAfter);
}

TEST_F(PreviewDelegation, RejectedTiffPreviewIsFinalEvenWithAWmfPreview) {
  std::string path = writeFile(dosEpsFile(postScript, fakeWmfSection(40, 2), std::string(50, 'x')));
  useSiblings("full");
  PreviewProbeOutcome probe = probePreview(path);
  EXPECT_EQ(probe.result, RES_NOT_RECOGNIZED);
  EXPECT_EQ(probe.compression, "TIFF rejected") << "the WMF sibling was not asked";
  EXPECT_TRUE(probe.wholeFileAfter);
}

TEST_F(PreviewDelegation, HeaderWithoutPreviewsIsNotRecognised) {
  std::string path = writeFile(dosEpsHeader(30, 24, 0, 0, 0, 0) + postScript);
  useSiblings("full");
  PreviewProbeOutcome probe = probePreview(path);
  EXPECT_EQ(probe.result, RES_NOT_RECOGNIZED);
  EXPECT_EQ(uint32_t(probe.format), 0xEEEEEEEEu) << "the ImageInfo is left alone";
}

// A sibling module or entry that is missing makes its preview kind
// unreadable, with a clear result on both paths.
TEST_F(PreviewDelegation, MissingSiblingsAndEntries) {
  struct Case {
    const char* variant;  // "" loads no sibling at all
    int32_t tiffProbe, tiffLoad, wmfProbe, wmfLoad;
  };
  const Case cases[] = {
      {"", RES_NOT_RECOGNIZED, ERR_FORMAT, RES_NOT_RECOGNIZED, ERR_FORMAT},
      {"info-only", RES_SUCCESS, ERR_FORMAT, RES_NOT_RECOGNIZED, ERR_FORMAT},
      {"load-only", RES_NOT_RECOGNIZED, RES_SUCCESS, RES_NOT_RECOGNIZED, ERR_FORMAT},
  };
  std::string tiffFile = writeFile(dosEpsFile(postScript, "", fakeTiffSection(20, 4)));
  std::string wmfFile = writeFile(dosEpsFile(postScript, fakeWmfSection(20, 5), ""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    if (c.variant[0] != '\0') useSiblings(c.variant);
    EXPECT_EQ(probePreview(tiffFile).result, c.tiffProbe);
    EXPECT_EQ(loadPreview(tiffFile, FMT_EPS_TIFF_PREVIEW).result, c.tiffLoad);
    EXPECT_EQ(probePreview(wmfFile).result, c.wmfProbe);
    EXPECT_EQ(loadPreview(wmfFile, FMT_EPS_WMF_PREVIEW).result, c.wmfLoad);
    unloadSiblings();
    EXPECT_EQ(KernelTestOpenHandles(), 0);
    EXPECT_EQ(KernelTestLiveBlocks(), 1) << "only this thread's block";
  }
}

TEST_F(PreviewDelegation, LoadHandsBackTheSiblingsResultUnchanged) {
  std::string path = writeFile(dosEpsFile(postScript, "", fakeTiffSection(20, 6)));
  std::string badTiff = writeFile(dosEpsFile(postScript, "", std::string(20, 'x')));
  useSiblings("full");
  EXPECT_EQ(loadPreview(path, FMT_EPS_TIFF_PREVIEW, 77).result, 77) << "a refused row";
  EXPECT_EQ(loadPreview(badTiff, FMT_EPS_TIFF_PREVIEW).result, ERR_FORMAT) << "the sibling's own failure";
}

TEST_F(PreviewDelegation, LoadFailuresOfItsOwn) {
  std::string path = writeFile(dosEpsFile(postScript, "", fakeTiffSection(20, 7)));
  std::string shortFile = writeFile(dosEpsFile(postScript, "", fakeTiffSection(20, 7)).substr(0, 29));
  useSiblings("full");
  EXPECT_EQ(loadPreview(shortFile, FMT_EPS_TIFF_PREVIEW).result, ERR_FILE_READ);
  EXPECT_EQ(loadPreview(testPath("missing.eps"), FMT_EPS_TIFF_PREVIEW).result, ERR_FILE_OPEN);
  EXPECT_EQ(loadPreview(path, FMT_EPS_RASTER).result, ERR_FORMAT) << "not a preview format";
  EXPECT_EQ(KernelTestOpenHandles(), 0);
}

// Each kernel call of a preview load failed in turn: the load gives a
// clear result, and nothing is left open or allocated.
TEST_F(PreviewDelegation, LoadUnderInjectedFaults) {
  struct Case {
    int32_t operation, nth, expected;
  };
  const Case cases[] = {
      {KERNEL_TEST_OPEN, 1, ERR_FILE_OPEN},
      {KERNEL_TEST_READ, 1, ERR_FILE_READ},
      {KERNEL_TEST_READ, 2, ERR_FORMAT},       // the sibling's read
      {KERNEL_TEST_ALLOCATE, 1, RES_SUCCESS},  // no block: the fallback serves
      {KERNEL_TEST_SEEK, 1, ERR_FORMAT},  // the open hook does not look at its seek: the sibling reads the header
  };
  std::string tiff = fakeTiffSection(20, 8);
  std::string path = writeFile(dosEpsFile(postScript, "", tiff));
  useSiblings("full");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << c.operation << " call " << c.nth);
    freeBlock(1);  // every case starts without a block
    KernelTestSetFault(c.operation, c.nth, 0, -1);
    PreviewLoadOutcome load = loadPreview(path, FMT_EPS_TIFF_PREVIEW);
    EXPECT_EQ(load.result, c.expected);
    EXPECT_EQ(KernelTestFaultsInjected(), 1);
    KernelTestClearFaults();
    if (c.expected == RES_SUCCESS) {
      EXPECT_EQ(load.row, siblingRow('T', tiff));
    }
    EXPECT_EQ(KernelTestOpenHandles(), 0);
  }
}

}  // namespace
