// The libFuzzer entry of one target; FUZZ_TARGET_NAME names it at build
// time. A finding aborts, so libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_cases.h"

#ifndef FUZZ_TARGET_NAME
#error "FUZZ_TARGET_NAME must name the target"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzTarget* target = fuzzFindTarget(FUZZ_TARGET_NAME);
  if (target == nullptr) {
    std::fprintf(stderr, "unknown fuzz target %s\n", FUZZ_TARGET_NAME);
    std::abort();
  }
  if (target->run(data, size) != FUZZ_CLEAN) std::abort();
  return 0;
}
