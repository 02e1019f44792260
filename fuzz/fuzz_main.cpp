// The libFuzzer entry of one target; FUZZ_TARGET_NAME names it at build
// time. A finding aborts, so libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_cases.h"

#ifndef FUZZ_TARGET_NAME
#error "FUZZ_TARGET_NAME must name the target"
#endif

#ifdef FUZZ_DICTIONARY
// Runs before libFuzzer reads its flags: adds -dict= with the target's
// dictionary when the command line gives none, so every way of starting
// the target (scripts/fuzz, -jobs workers, by hand) uses it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int index = 1; index < *argc; index++) {
    if (std::strncmp((*argv)[index], "-dict=", 6) == 0) return 0;
  }
  static char flag[] = "-dict=" FUZZ_DICTIONARY;
  static char** arguments = nullptr;  // reachable to the end, for the leak check
  arguments = static_cast<char**>(std::calloc(size_t(*argc) + 2, sizeof(char*)));
  if (arguments == nullptr) return 0;
  for (int index = 0; index < *argc; index++) arguments[index] = (*argv)[index];
  arguments[*argc] = flag;
  *argc += 1;
  *argv = arguments;  // kept for the whole run, as libFuzzer keeps argv
  return 0;
}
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
