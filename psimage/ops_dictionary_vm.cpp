// Dictionary operators, save and restore, and the environment a prologue
// asks about (language level, version, VM status). Save and restore bring
// the graphics state back; the values the program stored since stay, which
// no raster depends on.
#include <cstring>

#include "psimage/ps_machine.h"
#include "psimage/ps_operator_tables.h"

static int32_t opDict(PsMachine* m) {
  int32_t capacity = 0;
  if (!psHave(m, 1) || !psGetInteger(*psTop(m, 0), &capacity) || capacity < 0) return psError(m);
  PsDictionary* dictionary = psDictionaryNew(m, capacity);
  if (dictionary == nullptr) return psAllocationStatus(m);
  *psTop(m, 0) = psDictionaryObject(dictionary);
  return PS_OK;
}
// >> : the pairs above the mark become a dictionary.
static int32_t opDictionaryEnd(PsMachine* m) {
  int32_t depth = -1;
  for (int32_t index = 0; index < m->operandCount && depth < 0; index++) {
    if (psTop(m, index)->type == PS_MARK) depth = index;
  }
  if (depth < 0 || depth % 2 != 0) return psError(m);
  PsDictionary* dictionary = psDictionaryNew(m, depth / 2);
  if (dictionary == nullptr) return psAllocationStatus(m);
  for (int32_t index = depth - 1; index > 0; index -= 2) {
    int32_t status = psDictionaryPut(m, dictionary, *psTop(m, index), *psTop(m, index - 1));
    if (status != PS_OK) return status;
  }
  psPop(m, depth + 1);
  return psPush(m, psDictionaryObject(dictionary));
}
static int32_t opBegin(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_DICTIONARY) return psError(m);
  if (m->dictionaryCount >= PS_DICTIONARY_STACK_LIMIT) return PS_REFUSE;  // dictstackoverflow
  m->dictionaries[m->dictionaryCount++] = psTop(m, 0)->value.dictionary;
  psPop(m, 1);
  return PS_OK;
}
static int32_t opEnd(PsMachine* m) {
  if (m->dictionaryCount <= 2) return psError(m);  // systemdict and userdict stay
  m->dictionaryCount--;
  return PS_OK;
}
static int32_t opDef(PsMachine* m) {
  if (!psHave(m, 2)) return psError(m);
  int32_t status = psDictionaryPut(m, m->dictionaries[m->dictionaryCount - 1], *psTop(m, 1), *psTop(m, 0));
  if (status == PS_OK) psPop(m, 2);
  return status;
}
static int32_t opLoad(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsObject* value = psLookup(m, *psTop(m, 0), nullptr);
  if (value == nullptr) return psError(m);  // undefined: `stopped` may catch it
  *psTop(m, 0) = *value;
  return PS_OK;
}
static int32_t opStore(PsMachine* m) {
  if (!psHave(m, 2)) return psError(m);
  PsDictionary* where = m->dictionaries[m->dictionaryCount - 1];
  psLookup(m, *psTop(m, 1), &where);
  int32_t status = psDictionaryPut(m, where, *psTop(m, 1), *psTop(m, 0));
  if (status == PS_OK) psPop(m, 2);
  return status;
}
static int32_t opKnown(PsMachine* m) {
  if (!psHave(m, 2) || psTop(m, 1)->type != PS_DICTIONARY) return psError(m);
  bool known = psDictionaryGet(m, psTop(m, 1)->value.dictionary, *psTop(m, 0)) != nullptr;
  psPop(m, 1);
  *psTop(m, 0) = psBoolean(known);
  return PS_OK;
}
static int32_t opWhere(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsDictionary* where = nullptr;
  if (psLookup(m, *psTop(m, 0), &where) == nullptr) {
    *psTop(m, 0) = psBoolean(false);
    return PS_OK;
  }
  *psTop(m, 0) = psDictionaryObject(where);
  return psPush(m, psBoolean(true));
}
static int32_t opUndef(PsMachine* m) {
  if (!psHave(m, 2) || psTop(m, 1)->type != PS_DICTIONARY) return psError(m);
  psDictionaryRemove(psTop(m, 1)->value.dictionary, *psTop(m, 0));
  psPop(m, 2);
  return PS_OK;
}
static int32_t opCurrentdict(PsMachine* m) {
  return psPush(m, psDictionaryObject(m->dictionaries[m->dictionaryCount - 1]));
}
static int32_t opCountdictstack(PsMachine* m) { return psPush(m, psInteger(m->dictionaryCount)); }
static int32_t opCleardictstack(PsMachine* m) {
  m->dictionaryCount = 2;
  return PS_OK;
}
static int32_t opMaxlength(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_DICTIONARY) return psError(m);
  *psTop(m, 0) = psInteger(psTop(m, 0)->value.dictionary->maxLength);
  return PS_OK;
}
static int32_t opUserdict(PsMachine* m) { return psPush(m, psDictionaryObject(m->userDictionary)); }
static int32_t opSystemdict(PsMachine* m) { return psPush(m, psDictionaryObject(m->systemDictionary)); }

// Replaces, in a procedure and the procedures inside it, every executable
// name whose current value is an operator by that operator. As the
// language's `bind` makes each procedure it binds inside another read-only
// and leaves a read-only one alone, a nested procedure bound once is marked
// and not walked again: a prologue that binds procedures inside bound
// procedures costs a walk of each once, not once per enclosing level. One
// deeper than the depth limit stays unbound and unmarked.
static int32_t bindProcedure(PsMachine* m, PsObject* elements, int32_t length, int32_t depth) {
  if (depth > PS_BIND_DEPTH_LIMIT) return PS_OK;  // deeper procedures stay unbound
  for (int32_t index = 0; index < length; index++) {
    int32_t status = psStep(m);
    if (status != PS_OK) return status;
    PsObject* element = &elements[index];
    if (element->type == PS_NAME && element->executable) {
      PsObject* value = psLookup(m, *element, nullptr);
      if (value != nullptr && value->type == PS_OPERATOR) *element = *value;
    } else if (psIsProcedure(*element) && !element->bound) {
      status = bindProcedure(m, element->value.elements, element->length, depth + 1);
      if (status != PS_OK) return status;
      if (depth + 1 <= PS_BIND_DEPTH_LIMIT) element->bound = 1;
    }
  }
  return PS_OK;
}
static int32_t opBind(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  if (psIsProcedure(*psTop(m, 0)) && !psTop(m, 0)->bound) {
    PsObject procedure = *psTop(m, 0);
    return bindProcedure(m, procedure.value.elements, procedure.length, 0);
  }
  return PS_OK;
}

// ---- Save and restore ---------------------------------------------------
static int32_t opSave(PsMachine* m) {
  PsObject save = {};
  save.type = PS_SAVE;
  save.value.integer = ++m->saveLevel;
  int32_t status = psGraphicsSave(m, save.value.integer);
  if (status != PS_OK) return status;
  return psPush(m, save);
}
static int32_t opRestore(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_SAVE) return psError(m);
  int32_t level = psTop(m, 0)->value.integer;
  psPop(m, 1);
  psGraphicsRestoreTo(m, level);
  if (m->saveLevel >= level) m->saveLevel = level - 1;
  return PS_OK;
}

// ---- Resources --------------------------------------------------------------
// Named resources by category, kept in a dictionary of dictionaries in
// systemdict. Only what the program defines is there, and the encodings.

static int32_t categoryDictionary(PsMachine* m, const PsObject& category, bool create, PsDictionary** found) {
  *found = nullptr;
  PsObject* store = psDictionaryFindText(m, m->systemDictionary, ".resources");
  if (store == nullptr || store->type != PS_DICTIONARY) return psError(m);
  PsObject* existing = psDictionaryGet(m, store->value.dictionary, category);
  if (existing != nullptr && existing->type == PS_DICTIONARY) {
    *found = existing->value.dictionary;
    return PS_OK;
  }
  if (!create) return PS_OK;
  PsDictionary* fresh = psDictionaryNew(m, 8);
  if (fresh == nullptr) return psAllocationStatus(m);
  *found = fresh;
  return psDictionaryPut(m, store->value.dictionary, category, psDictionaryObject(fresh));
}
static int32_t opDefineresource(PsMachine* m) {
  if (!psHave(m, 3)) return psError(m);
  PsDictionary* category = nullptr;
  int32_t status = categoryDictionary(m, *psTop(m, 0), true, &category);
  if (status == PS_OK) status = psDictionaryPut(m, category, *psTop(m, 2), *psTop(m, 1));
  if (status != PS_OK) return status;
  *psTop(m, 2) = *psTop(m, 1);
  psPop(m, 2);
  return PS_OK;
}
static int32_t opFindresource(PsMachine* m) {
  if (!psHave(m, 2)) return psError(m);
  PsDictionary* category = nullptr;
  int32_t status = categoryDictionary(m, *psTop(m, 0), false, &category);
  if (status != PS_OK) return status;
  PsObject* value = category != nullptr ? psDictionaryGet(m, category, *psTop(m, 1)) : nullptr;
  if (value == nullptr) return psError(m);  // undefinedresource
  *psTop(m, 1) = *value;
  psPop(m, 1);
  return PS_OK;
}
static int32_t opResourcestatus(PsMachine* m) {
  if (!psHave(m, 2)) return psError(m);
  PsDictionary* category = nullptr;
  int32_t status = categoryDictionary(m, *psTop(m, 0), false, &category);
  if (status != PS_OK) return status;
  bool known = category != nullptr && psDictionaryGet(m, category, *psTop(m, 1)) != nullptr;
  psPop(m, 2);
  if (!known) return psPush(m, psBoolean(false));
  status = psPush(m, psInteger(0));
  if (status == PS_OK) status = psPush(m, psInteger(0));
  if (status == PS_OK) status = psPush(m, psBoolean(true));
  return status;
}
static int32_t opUndefineresource(PsMachine* m) {
  if (!psHave(m, 2)) return psError(m);
  PsDictionary* category = nullptr;
  int32_t status = categoryDictionary(m, *psTop(m, 0), false, &category);
  if (status != PS_OK) return status;
  if (category != nullptr) psDictionaryRemove(category, *psTop(m, 1));
  psPop(m, 2);
  return PS_OK;
}

// ---- CMaps --------------------------------------------------------------------
// The operators of the CIDInit procedure set, as prologues use them to
// define character maps: a map is never used here, so the ranges are
// taken off the stack and nothing else happens.
static int32_t opBeginRanges(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_INTEGER) return psError(m);
  *psTop(m, 0) = psMark();
  return PS_OK;
}
static int32_t opEndRanges(PsMachine* m) {
  for (int32_t depth = 0; depth < m->operandCount; depth++) {
    if (psTop(m, depth)->type == PS_MARK) {
      psPop(m, depth + 1);
      return PS_OK;
    }
  }
  return psError(m);
}

// ---- Environment ----------------------------------------------------------
static int32_t opLanguagelevel(PsMachine* m) { return psPush(m, psInteger(3)); }
static int32_t pushText(PsMachine* m, const char* text) {
  int32_t length = int32_t(std::strlen(text));
  unsigned char* bytes = psNewString(m, length);
  if (bytes == nullptr) return psAllocationStatus(m);
  std::memcpy(bytes, text, size_t(length));
  return psPush(m, psString(bytes, length));
}
static int32_t opVersion(PsMachine* m) { return pushText(m, "3010"); }
static int32_t opProduct(PsMachine* m) { return pushText(m, "Raster reader"); }
static int32_t opZero(PsMachine* m) { return psPush(m, psInteger(0)); }
static int32_t opVmstatus(PsMachine* m) {
  int32_t status = psPush(m, psInteger(m->saveLevel));
  if (status == PS_OK) status = psPush(m, psInteger(int32_t(m->arena.taken)));
  if (status == PS_OK) status = psPush(m, psInteger(int32_t(m->budget.memoryLimit)));
  return status;
}
static int32_t opPopOne(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  psPop(m, 1);
  return PS_OK;
}
static int32_t opNothing(PsMachine* m) { return PS_OK; }
static int32_t opFalse(PsMachine* m) { return psPush(m, psBoolean(false)); }
static int32_t opNull(PsMachine* m) { return psPush(m, psNull()); }

const PsOperatorEntry PS_DICTIONARY_OPERATORS[] = {
    {"dict", opDict}, {">>", opDictionaryEnd}, {"begin", opBegin}, {"end", opEnd}, {"def", opDef},
    {"load", opLoad}, {"store", opStore}, {"known", opKnown}, {"where", opWhere}, {"undef", opUndef},
    {"currentdict", opCurrentdict}, {"countdictstack", opCountdictstack}, {"cleardictstack", opCleardictstack},
    {"maxlength", opMaxlength}, {"userdict", opUserdict}, {"systemdict", opSystemdict},
    {"globaldict", opUserdict}, {"bind", opBind},
    {"save", opSave}, {"restore", opRestore},
    {"languagelevel", opLanguagelevel}, {"version", opVersion}, {"product", opProduct},
    {"revision", opZero}, {"serialnumber", opZero}, {"realtime", opZero}, {"usertime", opZero},
    {"vmstatus", opVmstatus}, {"vmreclaim", opPopOne}, {"setvmthreshold", opPopOne},
    {"setpacking", opPopOne}, {"currentpacking", opFalse}, {"setglobal", opPopOne}, {"currentglobal", opFalse},
    {"setobjectformat", opPopOne},
    {"begincmap", opNothing}, {"endcmap", opNothing}, {"usefont", opPopOne}, {"usecmap", opPopOne},
    {"begincodespacerange", opBeginRanges}, {"endcodespacerange", opEndRanges},
    {"begincidrange", opBeginRanges}, {"endcidrange", opEndRanges}, {"begincidchar", opBeginRanges},
    {"endcidchar", opEndRanges}, {"beginbfrange", opBeginRanges}, {"endbfrange", opEndRanges},
    {"beginbfchar", opBeginRanges}, {"endbfchar", opEndRanges}, {"beginnotdefrange", opBeginRanges},
    {"endnotdefrange", opEndRanges},
    {"defineresource", opDefineresource}, {"findresource", opFindresource},
    {"resourcestatus", opResourcestatus}, {"undefineresource", opUndefineresource}, {"null", opNull}, {"flush", opNothing},
};
const int32_t PS_DICTIONARY_OPERATOR_COUNT =
    int32_t(sizeof PS_DICTIONARY_OPERATORS / sizeof PS_DICTIONARY_OPERATORS[0]);
