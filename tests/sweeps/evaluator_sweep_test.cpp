// Fault sweeps over the module's entry points on files only the PostScript
// evaluator reads: allocation 1, 2, 3 ... fails (once, and from the nth
// on), reads fail or come short, seeks fail, until a run in which no fault
// struck. Each run ends with an allowed result, leaves nothing allocated or
// open, and when it succeeds gives exactly the fault-free outcome.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "tests/support/test_files.h"
#include "tests/sweeps/call_outcomes.h"

namespace {

struct EvaluatorFile {
  const char* name;
  std::string bytes;
};

const std::string HEADER = "%!PS-Adobe-3.0 EPSF-3.0\n";

std::vector<EvaluatorFile> evaluatorFiles() {
  return {
      {"procedure over currentfile", HEADER + "/w 4 def /h 2 def /pic w string def\n/draw { w h 8 [w 0 0 h neg 0 h]\n"
                                               "{currentfile pic readhexstring pop} image } bind def\ndraw\n004080FF\nFF804000\nshowpage\n"},
      {"filters and a dictionary", HEADER + "/DeviceRGB setcolorspace << /ImageType 1 /Width 2 /Height 2 /BitsPerComponent 8\n"
                                            "/Decode [0 1 0 1 0 1] /ImageMatrix [2 0 0 -2 0 2] /DataSource currentfile\n"
                                            "/ASCIIHexDecode filter /RunLengthDecode filter >> image\n05FF0000000080F90780>\nshowpage\n"},
      {"bottom-up, held whole", HEADER + "/s 4 string def << /ImageType 1 /Width 2 /Height 2 /BitsPerComponent 8 /Decode [0 1]\n"
                                         "/ImageMatrix [2 0 0 2 0 0] /DataSource {currentfile s readhexstring pop} >> image\n00112233\n"},
  };
}

struct FaultMode {
  const char* name;
  int32_t operation;
  int32_t persistent;
  int32_t shortCount;
};
const FaultMode FAULT_MODES[] = {
    {"allocation fails once", KERNEL_TEST_ALLOCATE, 0, -1},
    {"allocations fail from the nth on", KERNEL_TEST_ALLOCATE, 1, -1},
    {"read fails once", KERNEL_TEST_READ, 0, -1},
    {"reads fail from the nth on", KERNEL_TEST_READ, 1, -1},
    {"read delivers one byte once", KERNEL_TEST_READ, 0, 1},
    {"read delivers nothing once", KERNEL_TEST_READ, 0, 0},
    {"seek fails once", KERNEL_TEST_SEEK, 0, -1},
    {"seeks fail from the nth on", KERNEL_TEST_SEEK, 1, -1},
};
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
  }

  // Runs `call` under every fault mode until no fault strikes.
  template <typename Outcome, typename Call>
  void sweep(const std::string& label, const std::set<int32_t>& allowed, const Outcome& reference, Call call) {
    for (const FaultMode& mode : FAULT_MODES) {
      bool ended = false;
      int failures = 0;
      for (int32_t nth = 1; nth <= SWEEP_RUN_LIMIT && !ended && failures < 3; nth++) {
        Outcome outcome;
        int32_t injected = 0;
        std::thread run([&] {
          KernelTestClearFaults();
          KernelTestSetFault(mode.operation, nth, mode.persistent, mode.shortCount);
          outcome = call();
          injected = KernelTestFaultsInjected();
          KernelTestClearFaults();
        });
        run.join();
        std::string problem;
        if (allowed.count(outcome.result) == 0) problem += " result not allowed;";
        if (outcome.result == RES_SUCCESS && outcome != reference) problem += " success with another outcome;";
        if (injected == 0 && outcome != reference) problem += " no fault, yet another outcome;";
        if (KernelTestLiveAllocations() != 0) problem += " allocations leaked;";
        if (KernelTestOpenHandles() != 0) problem += " handles leaked;";
        if (!problem.empty()) {
          failures++;
          ADD_FAILURE() << label << ", " << mode.name << ", nth " << nth << ":" << problem << " got "
                        << describe(outcome) << ", expected " << describe(reference);
        }
        ended = injected == 0;
      }
      EXPECT_TRUE(ended || failures > 0) << label << ", " << mode.name;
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
    sweep(std::string(file.name) + ", fltInfo", PROBE_ALLOWED, probeReference, [&] {
      handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
      ProbeOutcome outcome = probeHandle(&filter_, handle);
      if (handle >= 0) KernelClose(handle);
      return outcome;
    });
    sweep(std::string(file.name) + ", fltLoad", LOAD_ALLOWED, loadReference, [&] { return loadPath(&filter_, path); });
  }
}

}  // namespace
