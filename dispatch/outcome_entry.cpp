// Filling an OutcomeRecord from the calling thread's outcome.
#include "dispatch/outcome_entry.h"

#include <cstring>

#include "interface/codes.h"
#include "interface/outcome_record.h"
#include "interface/records.h"
#include "module/thread_outcome.h"

// The size is read first, so a short record is never written past its
// end; the detail is cut to what the record holds and terminated.
int32_t readThreadOutcome(void* outcomeRecord) {
  uint32_t size = 0;
  ModuleOutcome outcome;
  if (outcomeRecord == nullptr) return ERR_OPTIONS_SIZE;
  size = uint32_t(recordGet32(outcomeRecord, OutcomeField::recordSize));
  if (size < OUTCOME_RECORD_MIN_SIZE || size > uint32_t(INT32_MAX)) return ERR_OPTIONS_SIZE;
  moduleReadOutcome(&outcome);
  recordSet32(outcomeRecord, OutcomeField::reader, outcome.reader);
  recordSet32(outcomeRecord, OutcomeField::reason, outcome.reason);
  if (size >= OutcomeField::byteOffset + 4) recordSet32(outcomeRecord, OutcomeField::byteOffset, outcome.byteOffset);
  if (size > OutcomeField::detail) {
    size_t room = size - OutcomeField::detail;
    if (room > OUTCOME_DETAIL_CAPACITY) room = OUTCOME_DETAIL_CAPACITY;
    char* detail = static_cast<char*>(outcomeRecord) + OutcomeField::detail;
    std::memcpy(detail, outcome.detail, room);
    detail[room - 1] = '\0';
  }
  return RES_SUCCESS;
}
