// The operators of every family, registered into systemdict. An operator
// object holds its family in the high half of its value and its row in the
// low half, so a call finds its function in two index steps.
#include "interface/outcome_record.h"
#include "psimage/ps_operator_tables.h"

const PsOperatorFamily PS_OPERATOR_FAMILIES[] = {
    {PS_STACK_MATH_OPERATORS, &PS_STACK_MATH_OPERATOR_COUNT},
    {PS_CONTROL_OPERATORS, &PS_CONTROL_OPERATOR_COUNT},
    {PS_DICTIONARY_OPERATORS, &PS_DICTIONARY_OPERATOR_COUNT},
    {PS_COMPOSITE_OPERATORS, &PS_COMPOSITE_OPERATOR_COUNT},
    {PS_FILE_OPERATORS, &PS_FILE_OPERATOR_COUNT},
    {PS_GRAPHICS_OPERATORS, &PS_GRAPHICS_OPERATOR_COUNT},
    {PS_IMAGE_OPERATORS, &PS_IMAGE_OPERATOR_COUNT},
};
static_assert(sizeof PS_OPERATOR_FAMILIES / sizeof PS_OPERATOR_FAMILIES[0] == PS_OPERATOR_FAMILY_COUNT,
              "every family has its row in the table");

static const PsOperatorEntry* entryOf(int32_t index) {
  int32_t family = index >> 16, row = index & 0xFFFF;
  if (family < 0 || family >= PS_OPERATOR_FAMILY_COUNT || row >= *PS_OPERATOR_FAMILIES[family].count) return nullptr;
  return &PS_OPERATOR_FAMILIES[family].entries[row];
}

int32_t psUnknownOperator(PsMachine* machine) { return psRefuse(machine, REASON_UNSUPPORTED, "an unknown operator"); }

const char* psOperatorName(int32_t index) {
  const PsOperatorEntry* entry = entryOf(index);
  return entry != nullptr ? entry->name : "--unknown--";
}

PsOperatorFunction psOperatorFunction(int32_t index) {
  const PsOperatorEntry* entry = entryOf(index);
  return entry != nullptr ? entry->function : psUnknownOperator;
}

int32_t psRegisterOperators(PsMachine* machine) {
  for (int32_t family = 0; family < PS_OPERATOR_FAMILY_COUNT; family++) {
    for (int32_t row = 0; row < *PS_OPERATOR_FAMILIES[family].count; row++) {
      PsName* name = psInternText(machine, PS_OPERATOR_FAMILIES[family].entries[row].name);
      if (name == nullptr) return psAllocationStatus(machine);
      PsObject op = {};
      op.type = PS_OPERATOR;
      op.executable = 1;
      op.value.integer = (family << 16) | row;
      int32_t status = psDictionaryPut(machine, machine->systemDictionary, psNameObject(name, false), op);
      if (status != PS_OK) return status;
    }
  }
  return PS_OK;
}
