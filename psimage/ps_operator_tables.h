// The operator families' tables, registered together into systemdict.
#pragma once

#include <cstdint>

#include "psimage/ps_machine.h"

extern const PsOperatorEntry PS_STACK_MATH_OPERATORS[];
extern const int32_t PS_STACK_MATH_OPERATOR_COUNT;
extern const PsOperatorEntry PS_CONTROL_OPERATORS[];
extern const int32_t PS_CONTROL_OPERATOR_COUNT;
extern const PsOperatorEntry PS_DICTIONARY_OPERATORS[];
extern const int32_t PS_DICTIONARY_OPERATOR_COUNT;
extern const PsOperatorEntry PS_COMPOSITE_OPERATORS[];
extern const int32_t PS_COMPOSITE_OPERATOR_COUNT;
extern const PsOperatorEntry PS_FILE_OPERATORS[];
extern const int32_t PS_FILE_OPERATOR_COUNT;
extern const PsOperatorEntry PS_GRAPHICS_OPERATORS[];
extern const int32_t PS_GRAPHICS_OPERATOR_COUNT;
extern const PsOperatorEntry PS_IMAGE_OPERATORS[];
extern const int32_t PS_IMAGE_OPERATOR_COUNT;

// The families in the order of an operator object's high half (ps_operators.cpp).
struct PsOperatorFamily {
  const PsOperatorEntry* entries;
  const int32_t* count;
};
constexpr int32_t PS_OPERATOR_FAMILY_COUNT = 7;
extern const PsOperatorFamily PS_OPERATOR_FAMILIES[];
// What an operator object whose index names no row runs.
int32_t psUnknownOperator(PsMachine* machine);
// psOperatorFunction without the call, for the interpreter's inner loop.
inline PsOperatorFunction psOperatorFunctionInline(int32_t index) {
  uint32_t family = uint32_t(index) >> 16;
  int32_t row = index & 0xFFFF;
  if (family >= uint32_t(PS_OPERATOR_FAMILY_COUNT) || row >= *PS_OPERATOR_FAMILIES[family].count)
    return psUnknownOperator;
  return PS_OPERATOR_FAMILIES[family].entries[row].function;
}

// Calls the operator of `operatorValue`; a refusal or a language error
// notes its operator (one compare on the way out when it succeeds). The
// interpreter's only way into an operator.
inline int32_t psCallOperator(PsMachine* machine, int32_t operatorValue) {
  int32_t status = psOperatorFunctionInline(operatorValue)(machine);
  if (status == PS_STOP || status == PS_REFUSE) psNoteOperatorOutcome(machine, operatorValue, status);
  return status;
}

// `n copy`, shared by the stack and composite families.
int32_t psCopyOperands(PsMachine* machine, int32_t n);
