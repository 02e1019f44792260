// Interned names: one record per distinct text, so names compare by
// address and dictionaries hash the address.
#include <cstring>

#include "psimage/ps_machine.h"

static uint32_t hashText(const char* text, int32_t length) {
  uint32_t hash = 2166136261u;
  for (int32_t index = 0; index < length; index++) {
    hash ^= (unsigned char)text[index];
    hash *= 16777619u;
  }
  return hash;
}

PsName* psIntern(PsMachine* machine, const char* text, int32_t length) {
  uint32_t hash = hashText(text, length);
  PsName** bucket = &machine->nameBuckets[hash & (PS_NAME_BUCKETS - 1)];
  for (PsName* name = *bucket; name != nullptr; name = name->next) {
    if (name->hash == hash && name->length == length && (length == 0 || std::memcmp(name->text, text, size_t(length)) == 0))
      return name;
  }
  PsName* name = static_cast<PsName*>(psAllocate(machine, int32_t(sizeof(PsName)) + length));
  if (name == nullptr) return nullptr;
  name->hash = hash;
  name->length = length;
  if (length > 0) std::memcpy(name->text, text, size_t(length));
  name->text[length] = '\0';
  name->next = *bucket;
  *bucket = name;
  return name;
}

PsName* psInternText(PsMachine* machine, const char* text) {
  return psIntern(machine, text, int32_t(std::strlen(text)));
}
