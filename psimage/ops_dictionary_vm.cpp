// Dictionary operators, save and restore, and the environment a prologue
// asks about (language level, version, VM status). Restore brings back the
// graphics state and every change to local VM since its save: definitions
// and the contents of strings and arrays.
#include <cstring>

#include "interface/outcome_record.h"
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
  int32_t status = psFindMark(m, &depth);
  if (status != PS_OK) return status;
  if (depth < 0 || depth % 2 != 0) return psError(m);
  PsDictionary* dictionary = psDictionaryNew(m, depth / 2);
  if (dictionary == nullptr) return psAllocationStatus(m);
  for (int32_t index = depth - 1; index > 0; index -= 2) {
    status = psDictionaryPut(m, dictionary, *psTop(m, index), *psTop(m, index - 1));
    if (status != PS_OK) return status;
  }
  psPop(m, depth + 1);
  return psPush(m, psDictionaryObject(dictionary));
}
static int32_t opBegin(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_DICTIONARY) return psError(m);
  if (m->dictionaryCount >= PS_DICTIONARY_STACK_LIMIT) return psRefuse(m, REASON_LIMIT, "the dictionary stack");
  m->dictionaries[m->dictionaryCount++] = psTop(m, 0)->value.dictionary;
  psForgetLookups(m);
  psPop(m, 1);
  return PS_OK;
}
static int32_t opEnd(PsMachine* m) {
  if (m->dictionaryCount <= 2) return psError(m);  // systemdict and userdict stay
  m->dictionaryCount--;
  psForgetLookups(m);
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
  int32_t status = psNoteDictionaryKey(m, psTop(m, 1)->value.dictionary, *psTop(m, 0));
  if (status != PS_OK) return status;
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
  psForgetLookups(m);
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
static int32_t bindProcedure(PsMachine* m, const PsObject& procedure, int32_t depth) {
  PsObject* elements = procedure.value.elements;
  int32_t length = procedure.length;
  if (depth > PS_BIND_DEPTH_LIMIT) return PS_OK;  // deeper procedures stay unbound
  for (int32_t index = 0; index < length; index++) {
    int32_t status = psStep(m);
    if (status != PS_OK) return status;
    PsObject* element = &elements[index];
    if (element->type == PS_NAME && element->executable) {
      PsObject* value = psLookup(m, *element, nullptr);
      if (value != nullptr && value->type == PS_OPERATOR) {
        PsObject op = *value;
        status = psNoteWrite(m, procedure, element, int32_t(sizeof(PsObject)));
        if (status != PS_OK) return status;
        *element = op;
      }
    } else if (psIsProcedure(*element) && !element->bound) {
      status = bindProcedure(m, *element, depth + 1);
      if (status == PS_OK && depth + 1 <= PS_BIND_DEPTH_LIMIT) {
        status = psNoteWrite(m, procedure, element, int32_t(sizeof(PsObject)));
        if (status == PS_OK) element->bound = 1;
      }
      if (status != PS_OK) return status;
    }
  }
  return PS_OK;
}
static int32_t opBind(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  if (psIsProcedure(*psTop(m, 0)) && !psTop(m, 0)->bound) {
    PsObject procedure = *psTop(m, 0);
    return bindProcedure(m, procedure, 0);
  }
  return PS_OK;
}

// ---- Save and restore ---------------------------------------------------
// Under a save, the first change of a key of a dictionary made before it
// logs what the key held (or that it was absent), and a write into a
// string or an array first logs the bytes it overwrites: once per save for
// the same key or place. `restore` puts back what the log holds, newest
// first, down to its save, so the oldest value of each comes back last.
// Strings, arrays and dictionaries made under the save need no log. The
// log lives in the arena, within the memory budget, and is paid for in
// steps as it is written.

constexpr int32_t PS_SAVE_LEVEL_LIMIT = PS_GRAPHICS_STACK_LIMIT;  // each save also pushes a graphics state

struct PsSaveRecord {
  PsSaveRecord* older;
  PsDictionary* dictionary;  // an entry of this dictionary; null: bytes of a string or array
  unsigned char* address;    // bytes: where they were; they follow the record
  int32_t size;
  PsObject key;              // dictionary: the key as stored
  PsObject value;            // dictionary: the value it had
  int32_t existed;           // dictionary: the key was there
  int32_t maxLength;         // dictionary: what maxlength answered
};

// A key or place logged under a save: bytes (key.type PS_NULL) at
// `where`, or a key of the dictionary at `where`.
struct PsLoggedPlace {
  const void* where;  // null: a free slot
  int32_t size;
  int32_t saveId;
  PsObject key;
};

struct PsSaveLog {
  PsSaveRecord* newest;
  PsSaveRecord* marks[PS_SAVE_LEVEL_LIMIT + 1];  // the newest record when each level's save was made
  int32_t ids[PS_SAVE_LEVEL_LIMIT + 1];          // the save made at each level
  int32_t lastId;
  PsLoggedPlace* places;  // open addressing over a power-of-two table, at most half full
  int32_t placeCount;
  int32_t placeCapacity;
};

static uint32_t mixPlace(uint32_t bits) {
  bits ^= bits >> 16;
  bits *= 0x85EBCA6Bu;
  bits ^= bits >> 13;
  bits *= 0xC2B2AE35u;
  return bits ^ (bits >> 16);
}
static uint32_t placeHash(const void* where, int32_t size, const PsObject& key) {
  uint32_t words[2];
  std::memcpy(words, &key.value, sizeof words);
  uint32_t bits = mixPlace(uint32_t(reinterpret_cast<uintptr_t>(where)) ^ (uint32_t(size) * 0x9E3779B9u));
  return mixPlace(bits ^ words[0] ^ mixPlace(words[1] ^ key.type));
}
// Keys compare by their bits: a key stored two ways is at worst logged twice.
static bool samePlace(const PsLoggedPlace& place, const void* where, int32_t size, const PsObject& key) {
  return place.where == where && place.size == size && place.key.type == key.type && place.key.length == key.length &&
         std::memcmp(&place.key.value, &key.value, sizeof key.value) == 0;
}

// The slot of a place in the table, or the free slot where it goes.
static PsLoggedPlace* placeSlot(PsSaveLog* log, const void* where, int32_t size, const PsObject& key) {
  uint32_t mask = uint32_t(log->placeCapacity - 1);
  for (uint32_t index = placeHash(where, size, key) & mask;; index = (index + 1) & mask) {
    PsLoggedPlace* place = &log->places[index];
    if (place->where == nullptr || samePlace(*place, where, size, key)) return place;
  }
}

// Doubles the table of logged places (or makes its first one).
static int32_t growPlaces(PsMachine* m, PsSaveLog* log) {
  int32_t capacity = log->placeCapacity > 0 ? log->placeCapacity * 2 : 256;
  if (capacity > (1 << 24)) return psRefuse(m, REASON_LIMIT, "a dictionary's size");
  PsLoggedPlace* old = log->places;
  int32_t oldCapacity = log->placeCapacity;
  PsLoggedPlace* places = static_cast<PsLoggedPlace*>(psAllocate(m, int32_t(sizeof(PsLoggedPlace)) * capacity));
  if (places == nullptr) return psAllocationStatus(m);
  int32_t status = psSpendSteps(m, oldCapacity);
  if (status != PS_OK) return status;
  log->places = places;
  log->placeCapacity = capacity;
  for (int32_t index = 0; index < oldCapacity; index++) {
    if (old[index].where != nullptr) *placeSlot(log, old[index].where, old[index].size, old[index].key) = old[index];
  }
  return PS_OK;
}

// A new record of `extra` bytes more, for a place not logged in this save
// yet; null in *record when it is logged already. Returns a PsStatus.
static int32_t newRecord(PsMachine* m, const void* where, int32_t size, const PsObject& key, int32_t extra,
                         PsSaveRecord** record) {
  PsSaveLog* log = m->saveLog;
  *record = nullptr;
  if (2 * (log->placeCount + 1) > log->placeCapacity) {
    int32_t status = growPlaces(m, log);
    if (status != PS_OK) return status;
  }
  PsLoggedPlace* place = placeSlot(log, where, size, key);
  if (place->where != nullptr && place->saveId == m->saveId) return PS_OK;  // logged in this save already
  int32_t status = psSpendSteps(m, 1 + extra / PS_BYTES_PER_STEP);
  if (status != PS_OK) return status;
  *record = static_cast<PsSaveRecord*>(psAllocate(m, int32_t(sizeof(PsSaveRecord)) + extra));
  if (*record == nullptr) return psAllocationStatus(m);
  if (place->where == nullptr) {
    place->where = where;
    place->size = size;
    place->key = key;
    log->placeCount++;
  }
  place->saveId = m->saveId;
  (*record)->older = log->newest;
  log->newest = *record;
  return PS_OK;
}

int32_t psLogDictionaryEntry(PsMachine* m, PsDictionary* dictionary, const PsObject& key, const PsObject* value) {
  PsSaveRecord* record = nullptr;
  if (m->saveId == 0) return PS_OK;
  int32_t status = newRecord(m, dictionary, 0, key, 0, &record);
  if (status != PS_OK || record == nullptr) return status;
  record->dictionary = dictionary;
  record->key = key;
  record->existed = value != nullptr ? 1 : 0;
  if (value != nullptr) record->value = *value;
  record->maxLength = dictionary->maxLength;
  return PS_OK;
}

int32_t psNoteWriteSlow(PsMachine* m, void* address, int32_t size) {
  PsSaveRecord* record = nullptr;
  if (m->saveId == 0) return PS_OK;
  int32_t status = newRecord(m, address, size, psNull(), size, &record);
  if (status != PS_OK || record == nullptr) return status;
  record->address = static_cast<unsigned char*>(address);
  record->size = size;
  std::memcpy(record + 1, address, size_t(size));
  return PS_OK;
}

static int32_t opSave(PsMachine* m) {
  if (m->saveLog == nullptr) {
    m->saveLog = static_cast<PsSaveLog*>(psAllocate(m, int32_t(sizeof(PsSaveLog))));
    if (m->saveLog == nullptr) return psAllocationStatus(m);
  }
  if (m->saveLevel >= PS_SAVE_LEVEL_LIMIT) return psRefuse(m, REASON_LIMIT, "nested saves");
  int32_t status = psGraphicsSave(m, m->saveLevel + 1);
  if (status != PS_OK) return status;
  PsSaveLog* log = m->saveLog;
  int32_t level = ++m->saveLevel;
  log->marks[level] = log->newest;
  log->ids[level] = ++log->lastId;
  m->saveId = log->lastId;
  PsObject save = {};
  save.type = PS_SAVE;
  save.value.integer = level;
  save.length = log->lastId;
  return psPush(m, save);
}
// A save restored already is an invalidrestore.
static int32_t opRestore(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_SAVE) return psError(m);
  int32_t level = psTop(m, 0)->value.integer;
  PsSaveLog* log = m->saveLog;
  if (log == nullptr || level < 1 || level > m->saveLevel || log->ids[level] != psTop(m, 0)->length) return psError(m);
  psPop(m, 1);
  int32_t status = PS_OK;
  PsSaveRecord* record = log->newest;
  for (; record != log->marks[level] && status == PS_OK; record = record->older) {
    if (record->dictionary == nullptr) {
      std::memcpy(record->address, record + 1, size_t(record->size));
      continue;
    }
    status = psDictionaryRestoreEntry(m, record->dictionary, record->key, record->existed ? &record->value : nullptr);
    record->dictionary->maxLength = record->maxLength;
  }
  log->newest = record;
  if (status != PS_OK) return status;
  psGraphicsRestoreTo(m, level);
  m->saveLevel = level - 1;
  m->saveId = log->ids[level - 1];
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
  if (category != nullptr) status = psNoteDictionaryKey(m, category, *psTop(m, 1));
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
  int32_t depth = -1;
  int32_t status = psFindMark(m, &depth);
  if (status != PS_OK) return status;
  if (depth < 0) return psError(m);
  psPop(m, depth + 1);
  return PS_OK;
}

// ---- Environment ----------------------------------------------------------
static int32_t opLanguagelevel(PsMachine* m) { return psPush(m, psInteger(3)); }
static int32_t pushText(PsMachine* m, const char* text) {
  int32_t length = int32_t(std::strlen(text));
  unsigned char* bytes = psNewString(m, length);
  if (bytes == nullptr) return psAllocationStatus(m);
  std::memcpy(bytes, text, size_t(length));
  return psPush(m, psMadeNow(m, psString(bytes, length)));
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
