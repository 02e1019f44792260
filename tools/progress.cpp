// The progress line: "\r<label>: <done> / <total> rows", redrawn in place.
#include "tools/progress.h"

#include <cstdio>

#include "tools/system_files.h"

namespace {

constexpr int64_t PROGRESS_INTERVAL_MILLIS = 100;

// "[file k/n] " while several files are converted, else empty.
char filePrefix[64];
// Set by -q for the whole run.
int progressQuiet = 0;

int64_t monotonicMillis() { return systemMonotonicMillis(); }

// Writes the line over the previous one.
void drawProgress(Progress* progress, int32_t done, int64_t now) {
  std::fprintf(stderr, "\r%s%s: %ld / %ld rows", filePrefix, progress->label, long(done), long(progress->total));
  std::fflush(stderr);
  progress->drawnMillis = now;
  progress->drawn = 1;
}

}  // namespace

// Starts timing; the indicator is enabled only for a terminal.
void progressStart(Progress* progress, const char* label, int32_t total) {
  progress->enabled = !progressQuiet && systemStderrIsTerminal();
  progress->label = label;
  progress->total = total;
  progress->startMillis = monotonicMillis();
  progress->drawnMillis = progress->startMillis;
  progress->drawn = 0;
}

// Draws when a tenth of a second has passed since the start or since the
// last drawing; the clock is read only when the indicator is enabled.
void progressUpdate(Progress* progress, int32_t done) {
  int64_t now;
  if (progress == nullptr || !progress->enabled) return;
  now = monotonicMillis();
  if (now - progress->drawnMillis < PROGRESS_INTERVAL_MILLIS) return;
  drawProgress(progress, done, now);
}

// Leaves a drawn line complete, with the final count and a line end.
void progressFinish(Progress* progress, int32_t done) {
  if (progress == nullptr || !progress->enabled || !progress->drawn) return;
  drawProgress(progress, done, monotonicMillis());
  std::fputc('\n', stderr);
  progress->drawn = 0;
}

void progressSetFile(int32_t fileNumber, int32_t fileCount) {
  if (fileCount > 1) std::snprintf(filePrefix, sizeof(filePrefix), "[file %ld/%ld] ", long(fileNumber), long(fileCount));
  else filePrefix[0] = '\0';
}

void progressSetQuiet(int quiet) { progressQuiet = quiet; }
