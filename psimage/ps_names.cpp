// Interned names: one record per distinct text, so names compare by
// address and dictionaries hash the address. The table of buckets doubles
// as it fills, so a file with many names keeps its chains short, and a
// look-up pays for the text it hashes and for every name it walks past:
// names made to share a bucket cost what they make the table do.
#include <cstring>

#include "psimage/ps_machine.h"

// Names per bucket, on average, before the table doubles; and the most buckets.
constexpr int32_t PS_NAMES_PER_BUCKET = 2;
constexpr int32_t PS_NAME_BUCKET_LIMIT = 1 << 20;

static uint32_t hashText(const char* text, int32_t length) {
  uint32_t hash = 2166136261u;
  for (int32_t index = 0; index < length; index++) {
    hash ^= (unsigned char)text[index];
    hash *= 16777619u;
  }
  return hash;
}

static int32_t bucketCount(const PsMachine* machine) {
  return machine->nameBucketCount > 0 ? machine->nameBucketCount : PS_NAME_BUCKETS;
}

// Doubles the bucket table and moves every name to its new bucket. A
// table that cannot grow (memory) keeps its size: names stay correct,
// only their chains are longer.
static void growBuckets(PsMachine* machine) {
  int32_t count = bucketCount(machine);
  if (count >= PS_NAME_BUCKET_LIMIT) return;
  PsName** grown = static_cast<PsName**>(psAllocate(machine, int32_t(sizeof(PsName*)) * count * 2));
  if (grown == nullptr) return;
  psSpendSteps(machine, count);  // a spent budget is seen at the next step
  uint32_t mask = uint32_t(count * 2 - 1);
  for (int32_t index = 0; index < count; index++) {
    PsName* name = machine->nameBuckets[index];
    while (name != nullptr) {
      PsName* next = name->next;
      name->next = grown[name->hash & mask];
      grown[name->hash & mask] = name;
      name = next;
    }
  }
  machine->nameBuckets = grown;
  machine->nameBucketCount = count * 2;
}

// Null when memory or the step budget is spent (machine->failure then
// says which, as psAllocationStatus reads it).
PsName* psIntern(PsMachine* machine, const char* text, int32_t length) {
  uint32_t hash = hashText(text, length);
  PsName** bucket = &machine->nameBuckets[hash & uint32_t(bucketCount(machine) - 1)];
  int32_t walked = 0;
  PsName* found = nullptr;
  for (PsName* name = *bucket; name != nullptr && found == nullptr; name = name->next) {
    walked++;
    if (name->hash == hash && name->length == length && (length == 0 || std::memcmp(name->text, text, size_t(length)) == 0))
      found = name;
  }
  // The text hashed and compared, and the names walked past beyond a few.
  int32_t extra = walked > PS_FREE_PROBES ? walked - PS_FREE_PROBES : 0;
  if (psSpendSteps(machine, extra + length / PS_BYTES_PER_STEP) != PS_OK) {
    machine->failure = 0;
    return nullptr;
  }
  if (found != nullptr) return found;
  PsName* name = static_cast<PsName*>(psAllocate(machine, int32_t(sizeof(PsName)) + length));
  if (name == nullptr) return nullptr;
  name->hash = hash;
  name->length = length;
  if (length > 0) std::memcpy(name->text, text, size_t(length));
  name->text[length] = '\0';
  name->next = *bucket;
  *bucket = name;
  if (++machine->nameCount > PS_NAMES_PER_BUCKET * bucketCount(machine)) growBuckets(machine);
  return name;
}

PsName* psInternText(PsMachine* machine, const char* text) {
  return psIntern(machine, text, int32_t(std::strlen(text)));
}
