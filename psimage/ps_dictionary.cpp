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

static uint32_t keyHash(const PsObject& key) {
  uint32_t bits = 0;
  switch (key.type) {
    case PS_NAME: bits = key.value.name->hash; break;
    case PS_INTEGER:
    case PS_BOOLEAN:
    case PS_OPERATOR: bits = uint32_t(key.value.integer) * 2654435761u; break;
    case PS_REAL: {
      uint64_t raw = 0;
      std::memcpy(&raw, &key.value.real, sizeof raw);
      bits = uint32_t(raw ^ (raw >> 32)) * 2654435761u;
      break;
    }
    default: {
      uintptr_t pointer = reinterpret_cast<uintptr_t>(key.value.elements);
      bits = uint32_t(pointer) * 2654435761u;
      break;
    }
  }
  return bits ^ (uint32_t(key.type) << 24);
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
  return dictionary;
}

// The slot of `key`, or the free slot where it would go. The table is at
// most half full, so a free slot always ends the probe.
static PsDictionaryEntry* slotOf(const PsDictionary* dictionary, const PsObject& key) {
  uint32_t mask = uint32_t(dictionary->capacity - 1);
  uint32_t index = keyHash(key) & mask;
  while (true) {
    PsDictionaryEntry* entry = &dictionary->entries[index];
    if (entry->key.type == PS_NULL && entry->value.type == PS_NULL) return entry;
    if (entry->key.type != PS_NULL && sameKey(entry->key, key)) return entry;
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
  for (int32_t index = 0; index < oldCapacity; index++) {
    if (old[index].key.type != PS_NULL) *slotOf(dictionary, old[index].key) = old[index];
  }
  return PS_OK;
}

int32_t psDictionaryPut(PsMachine* machine, PsDictionary* dictionary, const PsObject& key, const PsObject& value) {
  PsObject normal;
  if (key.type == PS_NULL) return PS_STOP;
  if (!normalizeKey(machine, key, &normal)) return psAllocationStatus(machine);
  PsDictionaryEntry* entry = slotOf(dictionary, normal);
  if (entry->key.type == PS_NULL) {
    if (2 * (dictionary->count + 1) > dictionary->capacity) {
      int32_t status = grow(machine, dictionary);
      if (status != PS_OK) return status;
      entry = slotOf(dictionary, normal);
    }
    entry->key = normal;
    dictionary->count++;
    if (dictionary->count > dictionary->maxLength) dictionary->maxLength = dictionary->count;
  }
  entry->value = value;
  return PS_OK;
}

// Removal keeps probe chains whole by re-inserting the entries that follow.
bool psDictionaryRemove(PsDictionary* dictionary, const PsObject& key) {
  PsObject normal;
  if (!normalizeKey(nullptr, key, &normal)) return false;
  PsDictionaryEntry* entry = slotOf(dictionary, normal);
  if (entry->key.type == PS_NULL) return false;
  uint32_t mask = uint32_t(dictionary->capacity - 1);
  uint32_t index = uint32_t(entry - dictionary->entries);
  entry->key = psNull();
  entry->value = psNull();
  dictionary->count--;
  index = (index + 1) & mask;
  while (dictionary->entries[index].key.type != PS_NULL) {
    PsDictionaryEntry moved = dictionary->entries[index];
    dictionary->entries[index].key = psNull();
    dictionary->entries[index].value = psNull();
    *slotOf(dictionary, moved.key) = moved;
    index = (index + 1) & mask;
  }
  return true;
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
