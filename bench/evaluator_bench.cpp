// The PostScript evaluator through the module as a host calls it: fltInfo
// and fltLoad of the producers' files in tests/producers that only the
// evaluator reads (their compression names a PostScript program), all of
// them per iteration, and of the larger producers' files bench/compare
// --evaluator writes, when EPS_BENCH_EVALUATOR_DIR names their folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "bench/bench_setup.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/host/host.h"

namespace {

struct EvaluatorFile {
  std::string path;
  int32_t height;
  int64_t bytes;
};

// Adds `path` to `files` when fltInfo recognises it through the evaluator.
void addEvaluatorFile(const std::string& path, std::vector<EvaluatorFile>* files) {
  const BenchSetup& setup = benchSetup();
  unsigned char imageInfo[IMAGE_INFO_SIZE] = {};
  if (!setup.problem.empty() || hostProbe(&setup.filter, path.c_str(), imageInfo) != RES_SUCCESS) return;
  const char* compression = reinterpret_cast<const char*>(imageInfo + ImageInfoField::compression);
  if (std::strncmp(compression, "PostScript program", 18) != 0) return;
  files->push_back({path, recordGet32(imageInfo, ImageInfoField::height), benchFileSize(path)});
}

// The files of `folder` listed in `listing` (one name a line, first field)
// that fltInfo recognises through the evaluator.
std::vector<EvaluatorFile> evaluatorFiles(const std::string& folder, const std::string& listing, const char* suffix) {
  std::vector<EvaluatorFile> files;
  FILE* list = std::fopen((folder + "/" + listing).c_str(), "r");
  char line[4096];
  if (list == nullptr) return files;
  while (std::fgets(line, sizeof line, list) != nullptr) {
    std::string name(line, std::strcspn(line, "\t\r\n"));
    if (name.empty() || name == "id") continue;
    addEvaluatorFile(folder + "/" + name + suffix, &files);
  }
  std::fclose(list);
  return files;
}

const std::vector<EvaluatorFile>& corpusFiles() {
  static const std::vector<EvaluatorFile>& files =
      *new std::vector<EvaluatorFile>(evaluatorFiles(EPS_PRODUCERS_DIR, "manifest.tsv", ".eps"));
  return files;
}

void probeAll(benchmark::State& state, const std::vector<EvaluatorFile>& files) {
  const BenchSetup& setup = benchSetup();
  unsigned char imageInfo[IMAGE_INFO_SIZE] = {};
  int64_t bytes = 0;
  if (files.empty()) {
    state.SkipWithError("no files the evaluator reads");
    return;
  }
  for (const EvaluatorFile& file : files) bytes += file.bytes;
  for (auto _ : state) {
    for (const EvaluatorFile& file : files) {
      if (hostProbe(&setup.filter, file.path.c_str(), imageInfo) != RES_SUCCESS) {
        state.SkipWithError(("fltInfo did not recognise " + file.path).c_str());
        return;
      }
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  state.counters["files"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void loadAll(benchmark::State& state, const std::vector<EvaluatorFile>& files) {
  const BenchSetup& setup = benchSetup();
  HostLoadOptions options = {65536, 1, nullptr, nullptr};
  int64_t bytes = 0;
  if (files.empty()) {
    state.SkipWithError("no files the evaluator reads");
    return;
  }
  for (const EvaluatorFile& file : files) bytes += file.bytes;
  for (auto _ : state) {
    for (const EvaluatorFile& file : files) {
      unsigned char bitmap[BITMAP_RECORD_SIZE];
      hostBitmapClear(bitmap);
      int32_t result = hostLoad(&setup.filter, file.path.c_str(), bitmap, &options);
      int32_t rows = recordGet32(bitmap, BitmapField::height);
      hostBitmapRelease(bitmap);
      if (result != RES_SUCCESS || rows != file.height) {
        state.SkipWithError(("fltLoad failed on " + file.path).c_str());
        return;
      }
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  state.counters["files"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// A file of a few bytes that only the evaluator reads: what one
// evaluation costs before the program does anything (the machine, its
// stacks, dictionaries and operators), against the text scan's probe of a
// file as small.
void probeTiny(benchmark::State& state, const char* name, const std::string& text) {
  const BenchSetup& setup = benchSetup();
  unsigned char imageInfo[IMAGE_INFO_SIZE] = {};
  std::string path = benchFolder() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    if (file != nullptr) std::fclose(file);
    state.SkipWithError("cannot write the file");
    return;
  }
  std::fclose(file);
  for (auto _ : state) {
    if (hostProbe(&setup.filter, path.c_str(), imageInfo) != RES_SUCCESS) {
      state.SkipWithError("fltInfo did not recognise the file");
      return;
    }
  }
}

void BM_EvaluatorTinyFile(benchmark::State& state) {
  probeTiny(state, "tiny_evaluator.eps",
            "%!PS\n<< /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 /Decode [0 1]"
            " /ImageMatrix [2 0 0 -1 0 1] /DataSource {<0011>} >> image\n");
}
void BM_TextScanTinyFile(benchmark::State& state) {
  probeTiny(state, "tiny_text_scan.eps", "%!PS\n/picstr 2 string def\n2 1 8 [2 0 0 -1 0 1]\n"
                                         "{currentfile picstr readhexstring pop} image\n0011\n");
}

void BM_EvaluatorCorpusProbe(benchmark::State& state) { probeAll(state, corpusFiles()); }
void BM_EvaluatorCorpusLoad(benchmark::State& state) { loadAll(state, corpusFiles()); }

// One benchmark per file of bench/compare's evaluator folder.
bool registerProducerFiles() {
  const char* folder = std::getenv("EPS_BENCH_EVALUATOR_DIR");
  if (folder == nullptr) return false;
  FILE* list = std::fopen((std::string(folder) + "/evaluator.tsv").c_str(), "r");
  char line[4096];
  if (list == nullptr) return false;
  while (std::fgets(line, sizeof line, list) != nullptr) {
    std::string name(line, std::strcspn(line, "\t\r\n"));
    if (name.empty()) continue;
    std::string path = std::string(folder) + "/" + name + ".eps";
    benchmark::RegisterBenchmark(("BM_EvaluatorProbe/" + name).c_str(), [path](benchmark::State& state) {
      std::vector<EvaluatorFile> one;
      addEvaluatorFile(path, &one);
      probeAll(state, one);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("BM_EvaluatorLoad/" + name).c_str(), [path](benchmark::State& state) {
      std::vector<EvaluatorFile> one;
      addEvaluatorFile(path, &one);
      loadAll(state, one);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  std::fclose(list);
  return true;
}

}  // namespace

BENCHMARK(BM_EvaluatorTinyFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TextScanTinyFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EvaluatorCorpusProbe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EvaluatorCorpusLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
static const bool PRODUCER_FILES_REGISTERED = registerProducerFiles();
