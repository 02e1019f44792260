// Why an evaluation refused its file: the first refusal's reason, detail
// and place, filled in with the operator that refused or erred, and the
// budget line that ran out. The host reads it through fltOutcome.
#include <cstring>

#include "interface/outcome_record.h"
#include "psimage/ps_machine.h"
#include "psimage/ps_operator_tables.h"

namespace {

// Copies `text` into the detail, cut to fit.
void setDetail(PsMachine* machine, const char* text) {
  size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length >= sizeof machine->refusalDetail) length = sizeof machine->refusalDetail - 1;
  if (length > 0) std::memcpy(machine->refusalDetail, text, length);
  machine->refusalDetail[length] = '\0';
}

}  // namespace

int32_t psRefuse(PsMachine* machine, int32_t reason, const char* detail) {
  if (machine->refusal != REASON_NONE) return PS_REFUSE;
  machine->refusal = reason;
  setDetail(machine, detail);
  const PsStream* file = machine->file;
  int64_t offset = file != nullptr ? file->origin + file->position : -1;
  machine->refusalOffset = offset >= 0 && offset <= INT32_MAX ? int32_t(offset) : -1;
  return PS_REFUSE;
}

// A refusal noted with no detail (or not noted at all: an operator that
// answers PS_REFUSE for its own reasons) names the operator; the offset is
// where the program stood when it ran.
void psNoteOperatorOutcome(PsMachine* machine, int32_t operatorValue, int32_t status) {
  if (status == PS_STOP) {
    machine->erringOperator = operatorValue;
    return;
  }
  if (machine->refusal == REASON_NONE) psRefuse(machine, REASON_UNSUPPORTED, nullptr);
  if (machine->refusalDetail[0] == '\0') setDetail(machine, psOperatorName(operatorValue));
}
