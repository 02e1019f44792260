// A "rows done / total" indicator on stderr for long loads and saves. It
// draws only while stderr is a terminal, first after a tenth of a second
// (so quick conversions stay silent) and then at most ten times a second.
#pragma once

#include <cstdint>

struct Progress {
  int enabled;          // stderr is a terminal
  const char* label;    // "loading" or "saving"
  int32_t total;        // rows in all
  int64_t startMillis;  // monotonic clock at progressStart
  int64_t drawnMillis;  // when the line was last drawn
  int drawn;            // the line is on the screen
};

void progressStart(Progress* progress, const char* label, int32_t total);
// Reports that `done` rows are finished; draws when the interval allows.
void progressUpdate(Progress* progress, int32_t done);
// Ends the indicator: a drawn line is completed with the final count.
void progressFinish(Progress* progress, int32_t done);
// While several files are converted, every progress line starts with
// "[file k/n] "; a count of 1 or less clears it.
void progressSetFile(int32_t fileNumber, int32_t fileCount);
// -q: no indicator is drawn at all.
void progressSetQuiet(int quiet);
