// Asking the module what the calling thread's latest probe or load found,
// through its optional fltOutcome entry.
#include <cstring>

#include "interface/codes.h"
#include "interface/outcome_record.h"
#include "interface/records.h"
#include "toolkit/host/host.h"

// Resets the caller's outcome before anything can fail, then fills it from a local record only on
// RES_SUCCESS, so any other result leaves zeros and a byteOffset of -1.
int32_t hostReadOutcome(const HostFilter* filter, HostOutcome* outcome) {
  unsigned char record[OUTCOME_RECORD_SIZE];
  int32_t result = HOST_ERR_NO_ENTRY;
  if (outcome == nullptr) return result;
  std::memset(outcome, 0, sizeof *outcome);
  outcome->byteOffset = -1;
  if (filter == nullptr || filter->outcome == nullptr) return result;
  std::memset(record, 0, sizeof record);
  // Must follow the memset, which would wipe it, and precede the call, so the entry can read the
  // size.
  recordSet32(record, OutcomeField::recordSize, int32_t(OUTCOME_RECORD_SIZE));
  result = filter->outcome(record);
  if (result != RES_SUCCESS) return result;
  outcome->reader = recordGet32(record, OutcomeField::reader);
  outcome->reason = recordGet32(record, OutcomeField::reason);
  outcome->byteOffset = recordGet32(record, OutcomeField::byteOffset);
  std::memcpy(outcome->detail, record + OutcomeField::detail, OUTCOME_DETAIL_CAPACITY);
  // Ends the text inside the array even when the module filled every byte, at the cost of the last
  // one.
  outcome->detail[OUTCOME_DETAIL_CAPACITY - 1] = '\0';
  return result;
}
