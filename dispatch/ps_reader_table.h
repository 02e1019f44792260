// The table of the PostScript readers, in the order a probe tries them:
// the text scan, the bounded evaluator, the EPSI preview. Each row has its
// reader code (interface/outcome_record.h), how the compression text of a
// probe it answered starts (so a load can tell which reader the host's
// probe named), its probe and its load. The probe and the load dispatch
// walk this table; a new reader is a new row.
#pragma once

#include <cstdint>

struct PsReader {
  int32_t code;                   // READER_*
  const char* compressionPrefix;  // how the ImageInfo's compression text of its probe starts (null: any)
  // Probes the file of `handle` from its start into `imageInfo`;
  // `buffer` is the statement buffer (STATEMENT_CAPACITY + 1 bytes).
  // RES_SUCCESS, RES_NOT_RECOGNIZED or ERR_NO_MEMORY.
  int32_t (*probe)(int32_t handle, unsigned char* imageInfo, char* buffer);
  // Loads the file of `handle` that this reader's probe answered; the
  // text scan's load stands in dispatch/load_dispatch.cpp, as it probes
  // again to stand at the data (null here).
  int32_t (*load)(void* loadRequest, int32_t handle, unsigned char* imageInfo, int32_t orderSetting);
};

extern const PsReader PS_READERS[];
extern const int32_t PS_READER_COUNT;

// The row whose compression prefix the ImageInfo's text starts with,
// among the rows after the text scan; -1 when it names none of them.
int32_t psReaderNamedBy(const unsigned char* imageInfo);
