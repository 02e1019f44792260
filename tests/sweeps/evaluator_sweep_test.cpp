// Fault sweeps over the module's entry points on files only the PostScript
// evaluator reads: allocation 1, 2, 3 ... fails (once, and from the nth
// on), reads fail or come short, seeks fail, until a run in which no fault
// struck. Each run, on a thread of its own, ends with an allowed result,
// leaves nothing behind in the kernel (allocations, handles, per-thread
// blocks, host objects) and the thread's hooks as the kernel's, and when it
// succeeds gives exactly the fault-free outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "tests/support/test_files.h"
#include "tests/sweeps/call_outcomes.h"
#include "tests/sweeps/outcome_sweep.h"

namespace {

struct EvaluatorFile {
  const char* name;
  std::string bytes;
};

const std::string HEADER = "%!PS-Adobe-3.0 EPSF-3.0\n";

std::vector<EvaluatorFile> evaluatorFiles() {
  return {
      {"procedure over currentfile",
       HEADER + "/w 4 def /h 2 def /pic w string def\n/draw { w h 8 [w 0 0 h neg 0 h]\n"
                "{currentfile pic readhexstring pop} image } bind def\ndraw\n004080FF\nFF804000\nshowpage\n"},
      {"filters and a dictionary",
       HEADER + "/DeviceRGB setcolorspace << /ImageType 1 /Width 2 /Height 2 /BitsPerComponent 8\n"
                "/Decode [0 1 0 1 0 1] /ImageMatrix [2 0 0 -2 0 2] /DataSource currentfile\n"
                "/ASCIIHexDecode filter /RunLengthDecode filter >> image\n05FF0000000080F90780>\nshowpage\n"},
      {"bottom-up, held whole",
       HEADER + "/s 4 string def << /ImageType 1 /Width 2 /Height 2 /BitsPerComponent 8 /Decode [0 1]\n"
                "/ImageMatrix [2 0 0 2 0 0] /DataSource {currentfile s readhexstring pop} >> image\n00112233\n"},
  };
}

// The kernel operations the evaluator's calls are swept under: it opens
// nothing itself during a probe and never writes.
const int32_t SWEPT_OPERATIONS[] = {KERNEL_TEST_ALLOCATE, KERNEL_TEST_READ, KERNEL_TEST_SEEK};
constexpr int32_t SWEEP_RUN_LIMIT = 5000;

const std::set<int32_t> PROBE_ALLOWED = {RES_SUCCESS, RES_NOT_RECOGNIZED, ERR_NO_MEMORY};
const std::set<int32_t> LOAD_ALLOWED = {RES_SUCCESS, ERR_NO_MEMORY, ERR_FORMAT, ERR_FILE_READ, ERR_FILE_OPEN};

class EvaluatorSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    ASSERT_EQ(hostOpenFilter(hostDefaultModulePath(), &filter_), 1);
    folder_ = testFolder();
  }
  void TearDown() override {
    KernelTestClearFaults();
    hostCloseFilter(&filter_);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0);
  }

  // Runs `call` under every kind of fault of the swept operations until
  // no fault strikes; `hookPath` is a whole file for the hook check.
  template <typename Outcome>
  void sweep(const std::string& label, const std::set<int32_t>& allowed, const Outcome& reference,
             const std::string& hookPath, const std::function<Outcome()>& call,
             const std::function<void()>& prepare = nullptr, const std::function<void()>& finish = nullptr) {
    for (int32_t k = 0; k < FAULT_KIND_COUNT; k++) {
      const FaultKind& kind = FAULT_KINDS[k];
      if (std::find(std::begin(SWEPT_OPERATIONS), std::end(SWEPT_OPERATIONS), kind.operation) ==
          std::end(SWEPT_OPERATIONS))
        continue;
      SweepExpectations expect;
      expect.allowed = allowed;
      expect.baseline = takeKernelBaseline();
      expect.hookCheckPath = hookPath;
      expect.hookCheckSize = int32_t(readBytes(hookPath).size());
      sweepOutcome<Outcome>(label, kind, SWEEP_RUN_LIMIT, expect, reference, call, prepare, finish);
    }
  }

  HostFilter filter_ = {};
  std::string folder_;
};

TEST_F(EvaluatorSweep, InfoAndLoad) {
  int index = 0;
  for (const EvaluatorFile& file : evaluatorFiles()) {
    std::string path = folder_ + "/evaluator" + std::to_string(index++) + ".eps";
    writeBytes(path, file.bytes);
    ProbeOutcome probeReference = probePath(&filter_, path);
    ASSERT_EQ(probeReference.result, RES_SUCCESS) << file.name;
    ASSERT_EQ(probeReference.compression.compare(0, 19, "PostScript program,"), 0) << file.name;
    LoadOutcome loadReference = loadPath(&filter_, path);
    ASSERT_EQ(loadReference.result, RES_SUCCESS) << file.name;

    int32_t handle = -1;
    // The open is the host's, so an open that a fault makes fail gives
    // ERR_FILE_OPEN, as the host sees it.
    sweep<ProbeOutcome>(std::string(file.name) + ", fltInfo", PROBE_ALLOWED, probeReference, path, [&] {
      handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
      ProbeOutcome outcome = probeHandle(&filter_, handle);
      if (handle >= 0) KernelClose(handle);
      return outcome;
    });
    sweep<LoadOutcome>(std::string(file.name) + ", fltLoad", LOAD_ALLOWED, loadReference, path,
                       [&] { return loadPath(&filter_, path); });
  }
}

}  // namespace
