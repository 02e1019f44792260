// The progress line: "\r<label>: <done> / <total> rows", redrawn in place.
#include "tools/progress.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int64_t PROGRESS_INTERVAL_MILLIS = 100;

// Milliseconds on the monotonic clock.
int64_t monotonicMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes the line over the previous one.
void drawProgress(Progress* progress, int32_t done, int64_t now) {
  std::fprintf(stderr, "\r%s: %ld / %ld rows", progress->label, long(done), long(progress->total));
  std::fflush(stderr);
  progress->drawnMillis = now;
  progress->drawn = 1;
}

}  // namespace

// Starts timing; the indicator is enabled only for a terminal.
void progressStart(Progress* progress, const char* label, int32_t total) {
  progress->enabled = isatty(2) ? 1 : 0;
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
