// Dictionaries: open addressing with linear probing over a power-of-two
// table that doubles when half full. Keys are compared by value: names by
// identity, numbers by value (an integral real equals the integer), and
// strings are turned into names first, as the language does.
#include <cstring>

#include "psimage/ps_machine.h"

// The key as stored: strings become names; integral reals become integers.
static bool normalizeKey(PsMachine* machine, const PsObject& key, PsObject* normal) {
  *normal = key;
  normal->executable = 0;
  if (key.type == PS_STRING) {
    if (machine == nullptr) return false;
    PsName* name = psIntern(machine, reinterpret_cast<const char*>(key.value.bytes), key.length);
    if (name == nullptr) return false;
    *normal = psNameObject(name, false);
  } else if (key.type == PS_REAL) {
    double value = key.value.real;
    if (value >= -2147483648.0 && value <= 2147483647.0 && double(int32_t(value)) == value)
      *normal = psInteger(int32_t(value));
  }
  return true;
}

// Mixes every bit of `bits` into the low ones (a 32-bit finaliser), so
// that keys that differ only in their high bits, as multiples of a large
// power of two do, do not fall into one run of slots.
static uint32_t mixBits(uint32_t bits) {
  bits ^= bits >> 16;
  bits *= 0x85EBCA6Bu;
  bits ^= bits >> 13;
  bits *= 0xC2B2AE35u;
  bits ^= bits >> 16;
  return bits;
}

static uint32_t keyHash(const PsObject& key) {
  uint32_t bits = 0;
  switch (key.type) {
    case PS_NAME: bits = key.value.name->hash; break;  // psDictionaryFindName hashes names the same way
    case PS_INTEGER:
    case PS_BOOLEAN:
    case PS_OPERATOR: bits = mixBits(uint32_t(key.value.integer)); break;
    case PS_REAL: {
      uint64_t raw = 0;
      std::memcpy(&raw, &key.value.real, sizeof raw);
      bits = mixBits(uint32_t(raw) ^ mixBits(uint32_t(raw >> 32)));
      break;
    }
    default: {
      uintptr_t pointer = reinterpret_cast<uintptr_t>(key.value.elements);
      bits = mixBits(uint32_t(pointer));
      break;
    }
  }
  return bits ^ (uint32_t(key.type) << 24);
}

void psChargeProbes(const PsDictionary* dictionary, int32_t probes) {
  // The status is not needed here: a spent budget stays spent, and the
  // next step the evaluation takes answers PS_REFUSE.
  if (dictionary->owner != nullptr) psSpendSteps(dictionary->owner, probes - PS_FREE_PROBES);
}

static bool sameKey(const PsObject& a, const PsObject& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case PS_NAME: return a.value.name == b.value.name;
    case PS_INTEGER:
    case PS_BOOLEAN:
    case PS_OPERATOR: return a.value.integer == b.value.integer;
    case PS_REAL: return a.value.real == b.value.real;
    case PS_NULL:
    case PS_MARK: return true;
    default: return a.value.elements == b.value.elements && a.length == b.length;
  }
}

PsDictionary* psDictionaryNew(PsMachine* machine, int32_t capacity) {
  int32_t slots = 8;
  if (capacity < 0) capacity = 0;
  if (capacity > PS_DICTIONARY_LIMIT) capacity = PS_DICTIONARY_LIMIT;
  while (slots < 2 * capacity) slots *= 2;
  PsDictionary* dictionary = static_cast<PsDictionary*>(psAllocate(machine, int32_t(sizeof(PsDictionary))));
  if (dictionary == nullptr) return nullptr;
  dictionary->entries =
      static_cast<PsDictionaryEntry*>(psAllocate(machine, int32_t(sizeof(PsDictionaryEntry)) * slots));
  if (dictionary->entries == nullptr) return nullptr;
  dictionary->capacity = slots;
  dictionary->maxLength = capacity;
  dictionary->owner = machine;
  dictionary->saveId = machine->saveId;  // made under this save: nothing to log for it
  return dictionary;
}

// The slot of `key`, or the free slot where it would go. The table is at
// most half full, so a free slot always ends the probe.
// Probes past PS_FREE_PROBES are charged to the dictionary's owner.
static PsDictionaryEntry* slotOf(const PsDictionary* dictionary, const PsObject& key) {
  uint32_t mask = uint32_t(dictionary->capacity - 1);
  uint32_t index = keyHash(key) & mask;
  for (int32_t probes = 1;; probes++) {
    PsDictionaryEntry* entry = &dictionary->entries[index];
    if ((entry->key.type == PS_NULL && entry->value.type == PS_NULL) ||
        (entry->key.type != PS_NULL && sameKey(entry->key, key))) {
      if (probes > PS_FREE_PROBES) psChargeProbes(dictionary, probes);
      return entry;
    }
    index = (index + 1) & mask;
  }
}

PsObject* psDictionaryFind(PsDictionary* dictionary, const PsObject& key) {
  PsObject normal;
  if (!normalizeKey(nullptr, key, &normal)) return nullptr;  // a string key is looked up by text below
  PsDictionaryEntry* entry = slotOf(dictionary, normal);
  return entry->key.type == PS_NULL ? nullptr : &entry->value;
}

// Lookup that also accepts string keys.
PsObject* psDictionaryGet(PsMachine* machine, PsDictionary* dictionary, const PsObject& key) {
  if (key.type != PS_STRING) return psDictionaryFind(dictionary, key);
  PsObject normal;
  if (!normalizeKey(machine, key, &normal)) return nullptr;
  return psDictionaryFind(dictionary, normal);
}

static int32_t grow(PsMachine* machine, PsDictionary* dictionary) {
  int32_t oldCapacity = dictionary->capacity;
  PsDictionaryEntry* old = dictionary->entries;
  if (oldCapacity >= 4 * PS_DICTIONARY_LIMIT) return PS_STOP;  // dictfull
  PsDictionaryEntry* entries =
      static_cast<PsDictionaryEntry*>(psAllocate(machine, int32_t(sizeof(PsDictionaryEntry)) * oldCapacity * 2));
  if (entries == nullptr) return psAllocationStatus(machine);
  dictionary->entries = entries;
  dictionary->capacity = oldCapacity * 2;
  psForgetLookups(machine);
  for (int32_t index = 0; index < oldCapacity; index++) {
    if (old[index].key.type != PS_NULL) *slotOf(dictionary, old[index].key) = old[index];
  }
  return PS_OK;
}

int32_t psDictionaryPut(PsMachine* machine, PsDictionary* dictionary, const PsObject& key, const PsObject& value) {
  PsObject normal;
  if (key.type == PS_NULL) return PS_STOP;
  if (!normalizeKey(machine, key, &normal)) return psAllocationStatus(machine);
  int32_t status = PS_OK;
  PsDictionaryEntry* entry = slotOf(dictionary, normal);
  if (dictionary->saveId != machine->saveId) {
    status = psLogDictionaryEntry(machine, dictionary, normal, entry->key.type == PS_NULL ? nullptr : &entry->value);
    if (status != PS_OK) return status;
  }
  if (entry->key.type == PS_NULL) {
    if (2 * (dictionary->count + 1) > dictionary->capacity) {
      status = grow(machine, dictionary);
      if (status != PS_OK) return status;
      entry = slotOf(dictionary, normal);
    }
    entry->key = normal;
    dictionary->count++;
    psForgetLookups(machine);
    if (dictionary->count > dictionary->maxLength) dictionary->maxLength = dictionary->count;
  }
  entry->value = value;
  return PS_OK;
}

// Removal keeps probe runs whole by moving back, one pass along the run,
// each entry that the freed slot lies between its home slot and itself:
// the cost is the run's length, not its square.
bool psDictionaryRemove(PsDictionary* dictionary, const PsObject& key) {
  PsObject normal;
  if (!normalizeKey(nullptr, key, &normal)) return false;
  PsDictionaryEntry* entry = slotOf(dictionary, normal);
  if (entry->key.type == PS_NULL) return false;
  uint32_t mask = uint32_t(dictionary->capacity - 1);
  uint32_t hole = uint32_t(entry - dictionary->entries);
  int32_t walked = 0;
  dictionary->count--;
  psForgetLookups(dictionary->owner);
  for (uint32_t index = (hole + 1) & mask; dictionary->entries[index].key.type != PS_NULL; index = (index + 1) & mask) {
    walked++;
    uint32_t home = keyHash(dictionary->entries[index].key) & mask;
    // The entry may fill the hole when its home is not in (hole, index].
    bool homeAfterHole = ((home - hole) & mask) != 0 && ((home - hole) & mask) <= ((index - hole) & mask);
    if (homeAfterHole) continue;
    dictionary->entries[hole] = dictionary->entries[index];
    hole = index;
  }
  dictionary->entries[hole].key = psNull();
  dictionary->entries[hole].value = psNull();
  if (walked > PS_FREE_PROBES) psChargeProbes(dictionary, walked);
  return true;
}

int32_t psNoteDictionaryKey(PsMachine* machine, PsDictionary* dictionary, const PsObject& key) {
  PsObject normal;
  if (dictionary->saveId == machine->saveId || key.type == PS_NULL) return PS_OK;
  if (!normalizeKey(machine, key, &normal)) return psAllocationStatus(machine);
  PsDictionaryEntry* entry = slotOf(dictionary, normal);
  return psLogDictionaryEntry(machine, dictionary, normal, entry->key.type == PS_NULL ? nullptr : &entry->value);
}

int32_t psDictionaryRestoreEntry(PsMachine* machine, PsDictionary* dictionary, const PsObject& key,
                                 const PsObject* value) {
  if (value == nullptr) {
    psDictionaryRemove(dictionary, key);
    return PS_OK;
  }
  PsDictionaryEntry* entry = slotOf(dictionary, key);
  if (entry->key.type == PS_NULL) {
    // Entries come back in the order they were logged, so the table may
    // for a moment hold more than it ever did: it grows as for a put.
    if (2 * (dictionary->count + 1) > dictionary->capacity) {
      int32_t status = grow(machine, dictionary);
      if (status != PS_OK) return status;
      entry = slotOf(dictionary, key);
    }
    entry->key = key;
    dictionary->count++;
    psForgetLookups(machine);
  }
  entry->value = *value;
  return PS_OK;
}

void psForgetLookupsSlow(PsMachine* machine) {
  std::memset(machine->nameCache, 0, sizeof machine->nameCache);
  machine->lookupGeneration = 1;  // the cleared entries hold no name: none matches
}

PsObject* psDictionaryFindText(PsMachine* machine, PsDictionary* dictionary, const char* text) {
  PsName* name = psInternText(machine, text);
  if (name == nullptr) return nullptr;
  return psDictionaryFind(dictionary, psNameObject(name, false));
}

PsObject* psLookup(PsMachine* machine, const PsObject& key, PsDictionary** where) {
  if (key.type == PS_NAME) {
    // Executed names are most of the look-ups.
    for (int32_t index = machine->dictionaryCount - 1; index >= 0; index--) {
      PsObject* value = psDictionaryFindName(machine->dictionaries[index], key.value.name);
      if (value != nullptr) {
        if (where != nullptr) *where = machine->dictionaries[index];
        return value;
      }
    }
    return nullptr;
  }
  for (int32_t index = machine->dictionaryCount - 1; index >= 0; index--) {
    PsObject* value = psDictionaryGet(machine, machine->dictionaries[index], key);
    if (value != nullptr) {
      if (where != nullptr) *where = machine->dictionaries[index];
      return value;
    }
  }
  return nullptr;
}
