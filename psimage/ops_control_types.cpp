// Control operators (exec, if, ifelse, for, repeat, loop, exit, stop,
// stopped, quit) and type and conversion operators.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "psimage/ps_machine.h"
#include "psimage/ps_operator_tables.h"

static int32_t opExec(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsObject object = *psTop(m, 0);
  psPop(m, 1);
  return psExecuteValue(m, object);
}
static int32_t opIf(PsMachine* m) {
  if (!psHave(m, 2) || psTop(m, 1)->type != PS_BOOLEAN || psTop(m, 0)->type != PS_ARRAY) return psError(m);
  PsObject body = *psTop(m, 0);
  bool condition = psTop(m, 1)->value.integer != 0;
  psPop(m, 2);
  return condition ? psExecuteValue(m, body) : PS_OK;
}
static int32_t opIfelse(PsMachine* m) {
  if (!psHave(m, 3) || psTop(m, 2)->type != PS_BOOLEAN || psTop(m, 1)->type != PS_ARRAY ||
      psTop(m, 0)->type != PS_ARRAY)
    return psError(m);
  PsObject yes = *psTop(m, 1), no = *psTop(m, 0);
  bool condition = psTop(m, 2)->value.integer != 0;
  psPop(m, 3);
  return psExecuteValue(m, condition ? yes : no);
}

// The status after one pass of a loop body: `exit` ends the loop normally.
static int32_t afterBody(int32_t status, bool* done) {
  if (status == PS_EXIT) {
    *done = true;
    return PS_OK;
  }
  if (status != PS_OK) *done = true;
  return status;
}

static int32_t opFor(PsMachine* m) {
  if (!psHave(m, 4) || !psIsNumber(*psTop(m, 3)) || !psIsNumber(*psTop(m, 2)) || !psIsNumber(*psTop(m, 1)) ||
      psTop(m, 0)->type != PS_ARRAY)
    return psError(m);
  PsObject body = *psTop(m, 0);
  PsObject initial = *psTop(m, 3), increment = *psTop(m, 2), limit = *psTop(m, 1);
  psPop(m, 4);
  bool integers = initial.type == PS_INTEGER && increment.type == PS_INTEGER && limit.type == PS_INTEGER;
  int32_t status = PS_OK;
  bool done = false;
  if (integers) {
    int64_t step = increment.value.integer, end = limit.value.integer;
    for (int64_t control = initial.value.integer; !done && (step >= 0 ? control <= end : control >= end);
         control += step) {
      status = psStep(m);
      if (status == PS_OK) status = psPush(m, psInteger(int32_t(control)));
      if (status == PS_OK) status = psExecuteValue(m, body);
      status = afterBody(status, &done);
    }
  } else {
    double step = psNumber(increment), end = psNumber(limit);
    for (double control = psNumber(initial); !done && (step >= 0 ? control <= end : control >= end);
         control += step) {
      status = psStep(m);
      if (status == PS_OK) status = psPush(m, psReal(control));
      if (status == PS_OK) status = psExecuteValue(m, body);
      status = afterBody(status, &done);
    }
  }
  return status;
}
static int32_t opRepeat(PsMachine* m) {
  int32_t count = 0;
  if (!psHave(m, 2) || !psGetInteger(*psTop(m, 1), &count) || count < 0 || psTop(m, 0)->type != PS_ARRAY)
    return psError(m);
  PsObject body = *psTop(m, 0);
  psPop(m, 2);
  int32_t status = PS_OK;
  bool done = false;
  for (int32_t pass = 0; pass < count && !done; pass++) {
    status = psStep(m);
    if (status == PS_OK) status = psExecuteValue(m, body);
    status = afterBody(status, &done);
  }
  return status;
}
static int32_t opLoop(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_ARRAY) return psError(m);
  PsObject body = *psTop(m, 0);
  psPop(m, 1);
  int32_t status = PS_OK;
  bool done = false;
  while (!done) {
    status = psStep(m);
    if (status == PS_OK) status = psExecuteValue(m, body);
    status = afterBody(status, &done);
  }
  return status;
}
static int32_t opExit(PsMachine* m) { return PS_EXIT; }
static int32_t opStop(PsMachine* m) { return PS_STOP; }
// Catches `stop` and language errors; an unknown name, painting, budgets
// and failures pass through, so they end the evaluation as they would anywhere.
static int32_t opStopped(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsObject body = *psTop(m, 0);
  psPop(m, 1);
  int32_t status = psExecuteValue(m, body);
  if (status == PS_OK) return psPush(m, psBoolean(false));
  if (status == PS_STOP || status == PS_EXIT) return psPush(m, psBoolean(true));
  return status;
}
static int32_t opQuit(PsMachine* m) { return PS_DONE; }
static int32_t opCountexecstack(PsMachine* m) { return psPush(m, psInteger(m->executionDepth + 1)); }

// ---- Types ----------------------------------------------------------------------

static const char* typeName(const PsObject& object) {
  switch (object.type) {
    case PS_INTEGER: return "integertype";
    case PS_REAL: return "realtype";
    case PS_BOOLEAN: return "booleantype";
    case PS_NAME: return "nametype";
    case PS_STRING: return "stringtype";
    case PS_ARRAY: return "arraytype";
    case PS_DICTIONARY: return "dicttype";
    case PS_OPERATOR: return "operatortype";
    case PS_MARK: return "marktype";
    case PS_FILE: return "filetype";
    case PS_SAVE: return "savetype";
    case PS_GSTATE: return "gstatetype";
    default: return "nulltype";
  }
}
static int32_t opType(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsName* name = psInternText(m, typeName(*psTop(m, 0)));
  if (name == nullptr) return psAllocationStatus(m);
  *psTop(m, 0) = psNameObject(name, true);
  return PS_OK;
}
static int32_t opCvlit(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  psTop(m, 0)->executable = 0;
  return PS_OK;
}
static int32_t opCvx(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  psTop(m, 0)->executable = 1;
  return PS_OK;
}
static int32_t opXcheck(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  *psTop(m, 0) = psBoolean(psTop(m, 0)->executable != 0);
  return PS_OK;
}
// Access attributes are not enforced: nothing the program can reach is
// protected by them here.
static int32_t opAccessUnchanged(PsMachine* m) { return psHave(m, 1) ? PS_OK : psError(m); }
static int32_t opAccessTrue(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  *psTop(m, 0) = psBoolean(true);
  return PS_OK;
}

// Numbers from strings: the string's first token.
static bool numberFromString(PsMachine* m, const PsObject& text, PsObject* number) {
  PsStream stream;
  bool found = false;
  psStreamOverBytes(&stream, text.value.bytes, text.length);
  if (psScanToken(m, &stream, number, &found) != PS_OK || !found) return false;
  return psIsNumber(*number);
}
static int32_t opCvi(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsObject value = *psTop(m, 0);
  if (value.type == PS_STRING && !numberFromString(m, value, &value)) return psError(m);
  if (!psIsNumber(value)) return psError(m);
  double number = std::trunc(psNumber(value));
  if (!(number >= -2147483648.0 && number <= 2147483647.0)) return psError(m);  // NaN fails too
  *psTop(m, 0) = psInteger(int32_t(number));
  return PS_OK;
}
static int32_t opCvr(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsObject value = *psTop(m, 0);
  if (value.type == PS_STRING && !numberFromString(m, value, &value)) return psError(m);
  if (!psIsNumber(value)) return psError(m);
  *psTop(m, 0) = psReal(psNumber(value));
  return PS_OK;
}
static int32_t opCvn(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsObject value = *psTop(m, 0);
  if (value.type == PS_NAME) return PS_OK;
  if (value.type != PS_STRING) return psError(m);
  PsName* name = psIntern(m, reinterpret_cast<const char*>(value.value.bytes), value.length);
  if (name == nullptr) return psAllocationStatus(m);
  *psTop(m, 0) = psNameObject(name, value.executable != 0);
  return PS_OK;
}
// The text `cvs` gives for an object.
static int32_t objectText(PsMachine* m, const PsObject& object, char* buffer, int32_t capacity, const char** text,
                          int32_t* length) {
  *text = buffer;
  switch (object.type) {
    case PS_INTEGER: *length = std::snprintf(buffer, size_t(capacity), "%d", int(object.value.integer)); break;
    case PS_REAL: {
      double value = object.value.real;
      *length = std::snprintf(buffer, size_t(capacity), "%g", value);
      if (std::strchr(buffer, '.') == nullptr && std::strchr(buffer, 'e') == nullptr && *length + 2 < capacity) {
        buffer[(*length)++] = '.';
        buffer[(*length)++] = '0';
        buffer[*length] = 0;
      }
      break;
    }
    case PS_BOOLEAN:
      *length = std::snprintf(buffer, size_t(capacity), "%s", object.value.integer ? "true" : "false");
      break;
    case PS_NAME:
      *text = object.value.name->text;
      *length = object.value.name->length;
      break;
    case PS_STRING:
      *text = reinterpret_cast<const char*>(object.value.bytes);
      *length = object.length;
      break;
    case PS_OPERATOR:
      *text = psOperatorName(object.value.integer);
      *length = int32_t(std::strlen(*text));
      break;
    default: *length = std::snprintf(buffer, size_t(capacity), "--nostringval--"); break;
  }
  return PS_OK;
}
static int32_t opCvs(PsMachine* m) {
  char buffer[64];
  const char* text = nullptr;
  int32_t length = 0;
  if (!psHave(m, 2) || psTop(m, 0)->type != PS_STRING) return psError(m);
  PsObject target = *psTop(m, 0);
  objectText(m, *psTop(m, 1), buffer, int32_t(sizeof buffer), &text, &length);
  if (length > target.length) return psError(m);  // rangecheck
  int32_t status = psSpendBytes(m, length);
  if (status == PS_OK) status = psNoteWrite(m, target, target.value.bytes, length);
  if (status != PS_OK) return status;
  if (length > 0) std::memmove(target.value.bytes, text, size_t(length));
  psPop(m, 1);
  *psTop(m, 0) = psString(target.value.bytes, length);
  return PS_OK;
}
static int32_t opCvrs(PsMachine* m) {
  int32_t radix = 0;
  if (!psHave(m, 3) || psTop(m, 0)->type != PS_STRING || !psGetInteger(*psTop(m, 1), &radix) || radix < 2 ||
      radix > 36 || !psIsNumber(*psTop(m, 2)))
    return psError(m);
  PsObject target = *psTop(m, 0);
  double number = std::trunc(psNumber(*psTop(m, 2)));
  char digits[40];
  int32_t count = 0;
  // A real is taken as the integer it truncates to; one beyond the
  // integers (or not a number) is a rangecheck.
  if (!(number >= -2147483648.0 && number <= 2147483647.0)) return psError(m);
  uint32_t value = uint32_t(int32_t(number));
  do {
    int32_t digit = int32_t(value % uint32_t(radix));
    digits[count++] = char(digit < 10 ? '0' + digit : 'A' + digit - 10);
    value /= uint32_t(radix);
  } while (value != 0 && count < 40);
  if (count > target.length) return psError(m);
  int32_t status = psNoteWrite(m, target, target.value.bytes, count);
  if (status != PS_OK) return status;
  for (int32_t index = 0; index < count; index++) target.value.bytes[index] = (unsigned char)digits[count - 1 - index];
  psPop(m, 2);
  *psTop(m, 0) = psString(target.value.bytes, count);
  return PS_OK;
}

const PsOperatorEntry PS_CONTROL_OPERATORS[] = {
    {"exec", opExec}, {"if", opIf}, {"ifelse", opIfelse}, {"for", opFor}, {"repeat", opRepeat},
    {"loop", opLoop}, {"exit", opExit}, {"stop", opStop}, {"stopped", opStopped}, {"quit", opQuit},
    {"countexecstack", opCountexecstack},
    {"type", opType}, {"cvlit", opCvlit}, {"cvx", opCvx}, {"xcheck", opXcheck},
    {"executeonly", opAccessUnchanged}, {"noaccess", opAccessUnchanged}, {"readonly", opAccessUnchanged},
    {"rcheck", opAccessTrue}, {"wcheck", opAccessTrue}, {"gcheck", opAccessTrue},
    {"cvi", opCvi}, {"cvr", opCvr}, {"cvn", opCvn}, {"cvs", opCvs}, {"cvrs", opCvrs},
};
const int32_t PS_CONTROL_OPERATOR_COUNT = int32_t(sizeof PS_CONTROL_OPERATORS / sizeof PS_CONTROL_OPERATORS[0]);
