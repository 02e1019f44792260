// Every seed and every input that ever failed a fuzz target, run through
// the target's case as the fuzzer runs it: each must be handled cleanly
// (a result from the module's table, nothing left allocated or open, the
// case's own properties holding).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_cases.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// The files of fuzz/<kind>/<target>/, sorted so failures read the same on
// every run; none when the folder does not exist.
std::vector<fs::path> inputsOf(const std::string& kind, const std::string& target) {
  std::vector<fs::path> inputs;
  fs::path folder = fs::path(EPS_FUZZ_DIR) / kind / target;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return inputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

// The targets this build has, from fuzz/targets.txt (EPS_FUZZ_TARGET_NAMES,
// comma-separated, set by the build).
std::vector<std::string> fuzzTargetNames() {
  std::vector<std::string> names;
  std::string list = EPS_FUZZ_TARGET_NAMES;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

class FuzzInputs : public ::testing::TestWithParam<std::string> {};

// Runs each stored input of the target through its case.
void replay(const FuzzTarget* target, const std::string& kind) {
  for (const fs::path& input : inputsOf(kind, target->name)) {
    SCOPED_TRACE(input.string());
    std::string bytes = readBytes(input.string());
    EXPECT_EQ(target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), FUZZ_CLEAN);
  }
}

}  // namespace

TEST_P(FuzzInputs, SeedsAreHandledCleanly) {
  const FuzzTarget* target = fuzzFindTarget(GetParam().c_str());
  ASSERT_NE(target, nullptr);
  EXPECT_FALSE(inputsOf("seeds", target->name).empty()) << "no seeds for " << target->name;
  replay(target, "seeds");
  EXPECT_KERNEL_CLEAN();
}

TEST_P(FuzzInputs, RegressionsAreHandledCleanly) {
  const FuzzTarget* target = fuzzFindTarget(GetParam().c_str());
  ASSERT_NE(target, nullptr);
  replay(target, "regressions");
  EXPECT_KERNEL_CLEAN();
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(fuzzTargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
