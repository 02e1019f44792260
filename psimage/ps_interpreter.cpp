// The interpreter: executes objects as the language says, with every call
// counted against the step budget and every nesting against its limit.
// Loops and procedure calls are C loops and C calls; their depth is
// bounded by PS_EXECUTION_DEPTH_LIMIT, so the C stack stays small.
#include <cstring>

#include "interface/outcome_record.h"
#include "psimage/ps_machine.h"
#include "psimage/ps_operator_tables.h"

// Nesting past PS_EXECUTION_DEPTH_LIMIT ends the evaluation.
static int32_t refuseDepth(PsMachine* machine) { return psRefuse(machine, REASON_LIMIT, "the execution depth"); }

// The operand stack doubles in the arena as it fills, up to its limit.
static int32_t growOperands(PsMachine* machine) {
  if (machine->operandCapacity >= PS_OPERAND_LIMIT) return psRefuse(machine, REASON_LIMIT, "the operand stack");
  int32_t capacity = machine->operandCapacity * 2;
  if (capacity > PS_OPERAND_LIMIT) capacity = PS_OPERAND_LIMIT;
  PsObject* grown = static_cast<PsObject*>(psAllocate(machine, int32_t(sizeof(PsObject)) * capacity));
  if (grown == nullptr) return psAllocationStatus(machine);
  std::memcpy(grown, machine->operands, sizeof(PsObject) * size_t(machine->operandCount));
  machine->operands = grown;
  machine->operandCapacity = capacity;
  return PS_OK;
}

int32_t psPushGrowing(PsMachine* machine, const PsObject& object) {
  PsObject copy = object;  // the object may live on the stack being moved
  int32_t status = growOperands(machine);
  if (status != PS_OK) return status;
  machine->operands[machine->operandCount++] = copy;
  return PS_OK;
}

static int32_t executeName(PsMachine* machine, const PsObject& name);
static inline PsObject* lookUpExecutedName(PsMachine* machine, const PsName* name);
static int32_t executeNameValue(PsMachine* machine, const PsObject& name, const PsObject* value);

// pop, exch, dup and index as their operators do them, when their
// operands are what they take; false (nothing done) otherwise, and the
// operator is called, to answer as it does.
static inline bool runStackOperator(PsMachine* machine, int32_t operatorValue) {
  int32_t count = machine->operandCount;
  PsObject* top = machine->operands + count - 1;
  switch (operatorValue) {
    case PS_OPERATOR_POP:
      if (count < 1) return false;
      machine->operandCount = count - 1;
      return true;
    case PS_OPERATOR_EXCH: {
      if (count < 2) return false;
      PsObject saved = top[0];
      top[0] = top[-1];
      top[-1] = saved;
      return true;
    }
    case PS_OPERATOR_DUP:
      if (count < 1 || count >= machine->operandCapacity) return false;
      top[1] = top[0];
      machine->operandCount = count + 1;
      return true;
    case PS_OPERATOR_INDEX: {
      if (count < 1 || top->type != PS_INTEGER) return false;
      int32_t n = top->value.integer;
      if (n < 0 || n > count - 2) return false;
      *top = top[-1 - n];
      return true;
    }
    default: return false;
  }
}

// Runs an operator met in a procedure: the stack operators above in place,
// the others through their table.
static inline int32_t runOperator(PsMachine* machine, int32_t operatorValue) {
  return runStackOperator(machine, operatorValue) ? int32_t(PS_OK) : psCallOperator(machine, operatorValue);
}

// Runs the elements of a procedure in order. Procedures met inside are
// pushed, not run. Literals, procedures, operators and names, most of what
// a procedure holds, are taken here as psExecuteElement takes them (one
// step each), without the call. The procedure's elements and length are taken once: the object
// it came from may change while it runs.
static int32_t runProcedure(PsMachine* machine, const PsObject& procedure) {
  int32_t status = PS_OK;
  if (machine->executionDepth >= PS_EXECUTION_DEPTH_LIMIT) return refuseDepth(machine);
  machine->executionDepth++;
  const PsObject* elements = procedure.value.elements;
  int32_t length = procedure.length;
  for (int32_t index = 0; index < length && status == PS_OK; index++) {
    const PsObject& element = elements[index];
    if (!element.executable || element.type == PS_ARRAY) {
      status = psStep(machine);
      if (status == PS_OK) status = psPush(machine, element);
    } else if (element.type == PS_OPERATOR) {
      status = psStep(machine);
      if (status == PS_OK) status = runOperator(machine, element.value.integer);
    } else if (element.type == PS_NAME) {
      // A name that stands for a literal value or an operator is taken
      // here as executeNameValue takes it (one step more), without its call.
      status = psStep(machine);
      if (status != PS_OK) break;
      const PsObject* value = lookUpExecutedName(machine, element.value.name);
      if (value != nullptr && !value->executable) {
        status = psStep(machine);
        if (status == PS_OK) status = psPush(machine, *value);
      } else if (value != nullptr && value->type == PS_OPERATOR) {
        int32_t operatorValue = value->value.integer;
        status = psStep(machine);
        if (status == PS_OK) status = runOperator(machine, operatorValue);
      } else {
        status = executeNameValue(machine, element, value);
      }
    } else {
      status = psExecuteElement(machine, element);
    }
  }
  machine->executionDepth--;
  return status;
}

// An executable string is scanned and run as a program.
static int32_t runString(PsMachine* machine, const PsObject& text) {
  PsStream stream;
  int32_t status = PS_OK;
  if (machine->executionDepth >= PS_EXECUTION_DEPTH_LIMIT) return refuseDepth(machine);
  machine->executionDepth++;
  psStreamOverBytes(&stream, text.value.bytes, text.length);
  status = psRunStream(machine, &stream);
  machine->executionDepth--;
  return status;
}

// An executable file (a filter on the program, made executable) runs as a
// program of its own until it ends.
static int32_t runFile(PsMachine* machine, const PsObject& file) {
  int32_t status = PS_OK;
  if (machine->executionDepth >= PS_EXECUTION_DEPTH_LIMIT) return refuseDepth(machine);
  machine->executionDepth++;
  PsStream* outer = machine->runningFile;
  machine->runningFile = file.value.stream;
  status = psRunStream(machine, file.value.stream);
  machine->runningFile = outer;
  machine->executionDepth--;
  return status;
}

// A name's slot in one dictionary, or null, with the probes past
// PS_FREE_PROBES it charged (as psDictionaryFindName charges them).
static PsObject* findNameCounting(PsDictionary* dictionary, const PsName* name, int32_t* probeSteps) {
  uint32_t mask = uint32_t(dictionary->capacity - 1);
  uint32_t index = (name->hash ^ (uint32_t(PS_NAME) << 24)) & mask;
  for (int32_t probes = 1;; probes++) {
    PsDictionaryEntry* entry = &dictionary->entries[index];
    if ((entry->key.type == PS_NAME && entry->key.value.name == name) ||
        (entry->key.type == PS_NULL && entry->value.type == PS_NULL)) {
      if (probes > PS_FREE_PROBES) {
        psChargeProbes(dictionary, probes);
        *probeSteps += probes - PS_FREE_PROBES;
      }
      return entry->key.type == PS_NULL ? nullptr : &entry->value;
    }
    index = (index + 1) & mask;
  }
}

// psLookupName for a name being executed: the slot found last time while
// nothing has changed where the search would end (see PsNameCacheEntry),
// else the search down the dictionary stack, remembered. A remembered
// look-up costs the steps its search cost, so the account is the same.
static PsObject* searchExecutedName(PsMachine* machine, const PsName* name, PsNameCacheEntry* cached);
static inline PsObject* lookUpExecutedName(PsMachine* machine, const PsName* name) {
  PsNameCacheEntry* cached = &machine->nameCache[name->hash & uint32_t(PS_NAME_CACHE_SIZE - 1)];
  if (cached->name == name && cached->generation == machine->lookupGeneration) {
    if (cached->probeSteps > 0) psSpendSteps(machine, cached->probeSteps);  // a spent budget is seen at the next step
    return cached->value;
  }
  return searchExecutedName(machine, name, cached);
}

// The search down the dictionary stack, remembered in `cached`.
static PsObject* searchExecutedName(PsMachine* machine, const PsName* name, PsNameCacheEntry* cached) {
  int32_t probeSteps = 0;
  PsObject* value = nullptr;
  for (int32_t index = machine->dictionaryCount - 1; index >= 0 && value == nullptr; index--)
    value = findNameCounting(machine->dictionaries[index], name, &probeSteps);
  if (value != nullptr) {
    cached->name = name;
    cached->value = value;
    cached->generation = machine->lookupGeneration;
    cached->probeSteps = probeSteps;
  }
  return value;
}

// Executes what executable `name` was found to stand for (`value`, null
// when undefined).
static int32_t executeNameValue(PsMachine* machine, const PsObject& name, const PsObject* value) {
  // Undefined: an operator this evaluator does not have.
  if (value == nullptr) return psRefuse(machine, REASON_UNKNOWN_NAME, name.value.name->text);
  PsObject copy = *value;
  if (copy.type == PS_NAME && copy.executable) {
    if (machine->executionDepth >= PS_EXECUTION_DEPTH_LIMIT) return refuseDepth(machine);
    machine->executionDepth++;
    int32_t status = psStep(machine);
    if (status == PS_OK) status = executeName(machine, copy);
    machine->executionDepth--;
    return status;
  }
  // A literal value or an operator, taken as psExecuteValue takes it (one
  // step), without its calls.
  if (!copy.executable) {
    int32_t status = psStep(machine);
    return status == PS_OK ? psPush(machine, copy) : status;
  }
  if (copy.type == PS_OPERATOR) {
    int32_t status = psStep(machine);
    return status == PS_OK ? psCallOperator(machine, copy.value.integer) : status;
  }
  return psExecuteValue(machine, copy);
}

static int32_t executeName(PsMachine* machine, const PsObject& name) {
  return executeNameValue(machine, name, lookUpExecutedName(machine, name.value.name));
}

int32_t psExecuteElement(PsMachine* machine, const PsObject& object) {
  int32_t status = psStep(machine);
  if (status != PS_OK) return status;
  if (!object.executable) return psPush(machine, object);
  switch (object.type) {
    case PS_NAME: return executeName(machine, object);
    case PS_OPERATOR:
      return psCallOperator(machine, object.value.integer);
    case PS_STRING: return runString(machine, object);
    case PS_NULL: return PS_OK;
    case PS_FILE: return runFile(machine, object);
    default: return psPush(machine, object);
  }
}

// What an operator runs (exec, if, loops, stopped ...) nests one level
// deeper, whatever it is: an operator object that runs the next one is a
// C call too, so it counts against the depth limit as a procedure does.
int32_t psExecuteValue(PsMachine* machine, const PsObject& object) {
  if (psIsProcedure(object)) {
    int32_t status = psStep(machine);
    if (status != PS_OK) return status;
    return runProcedure(machine, object);
  }
  if (machine->executionDepth >= PS_EXECUTION_DEPTH_LIMIT) return refuseDepth(machine);
  machine->executionDepth++;
  int32_t status = psExecuteElement(machine, object);
  machine->executionDepth--;
  return status;
}

int32_t psSpendStepsSlow(PsMachine* machine, int32_t count) {
  while (count > 0) {
    int32_t status = psStep(machine);  // takes the next batch from the budget
    if (status != PS_OK) return status;
    count--;
    int32_t part = count < machine->budget.stepsAtHand ? count : machine->budget.stepsAtHand;
    machine->budget.stepsAtHand -= part;
    count -= part;
  }
  return PS_OK;
}

int32_t psRunStream(PsMachine* machine, PsStream* stream) {
  int32_t status = PS_OK;
  while (status == PS_OK) {
    PsObject token;
    bool found = false;
    status = psScanToken(machine, stream, &token, &found);
    if (status != PS_OK || !found) break;
    if (token.type == PS_ARRAY) {
      status = psPush(machine, token);  // a procedure in the program is data until something runs it
    } else {
      status = psExecuteElement(machine, token);
    }
  }
  return status;
}

bool psGetIntegralReal(const PsObject& object, int32_t* value) {
  if (object.type == PS_REAL && object.value.real >= -2147483648.0 && object.value.real <= 2147483647.0 &&
      double(int32_t(object.value.real)) == object.value.real) {
    *value = int32_t(object.value.real);
    return true;
  }
  return false;
}

bool psGetNumber(const PsObject& object, double* value) {
  if (!psIsNumber(object)) return false;
  *value = psNumber(object);
  return true;
}
