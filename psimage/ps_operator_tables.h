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

// `n copy`, shared by the stack and composite families.
int32_t psCopyOperands(PsMachine* machine, int32_t n);
