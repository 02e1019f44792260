// The file's own name definitions: storing, finding and releasing them.
#include "psread/definition_table.h"

#include <cstddef>
#include <cstring>

#include "interface/codes.h"
#include "kernel/kernel_services.h"

// Characters a definition statement loses at its end (" def").
constexpr size_t DEFINITION_TAIL_LENGTH = 4;
// The two bodies that make a name an alias of "def"; both 8 characters.
constexpr size_t ALIAS_BODY_LENGTH = 8;
static const char BIND_DEF_BODY[] = "bind def";
static const char LOAD_DEF_BODY[] = "load def";

static_assert((DEFINITION_INDEX_FIRST_SLOTS & (DEFINITION_INDEX_FIRST_SLOTS - 1)) == 0, "index slots: a power of two");
static_assert(2 * DEFINITION_INDEX_FIRST_SLOTS > 3 * DEFINITION_TABLE_FIRST_CAPACITY, "the index never fills up");

// Entries ahead whose index slot a rebuilt index fetches before it needs it.
constexpr int32_t INDEX_PREFETCH_DISTANCE = 16;

// Bytes at the start of a text block that link it to the one before.
constexpr int32_t TEXT_BLOCK_LINK = int32_t(sizeof(char*));

// Makes the table empty.
void definitionTableInit(DefinitionTable* table) {
  table->entries = nullptr;
  table->hashes = nullptr;
  table->count = 0;
  table->capacity = 0;
  table->index = nullptr;
  table->slots = 0;
  table->block = nullptr;
  table->blockUsed = 0;
  table->pending = -1;
}

// The hash of a name of `length` characters (FNV-1a; its low bits pick
// the first index slot; definitionTableFindCharged takes it inline).
static uint32_t nameHash(const char* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t position = 0; position < length; position++) hash = (hash ^ (unsigned char)name[position]) * 16777619u;
  return hash;
}

// True when the first word of `entry` is the `length` characters of `name`.
static bool entryNameIs(const char* entry, const char* name, size_t length) {
  return std::strncmp(entry, name, length) == 0 && (entry[length] == ' ' || entry[length] == '\0');
}

// Frees every text block, the entries and the index, and makes the table
// empty.
void definitionTableRelease(DefinitionTable* table) {
  while (table->block != nullptr) {
    char* before = nullptr;
    std::memcpy(&before, table->block, sizeof before);
    KernelFree(table->block);
    table->block = before;
  }
  if (table->entries != nullptr) KernelFree(table->entries);
  if (table->hashes != nullptr) KernelFree(table->hashes);
  if (table->index != nullptr) KernelFree(table->index);
  definitionTableInit(table);
}

// Length of the first word of `text`: the characters before the first space.
static size_t firstWordLength(const char* text) {
  size_t length = 0;
  while (text[length] != '\0' && text[length] != ' ') length++;
  return length;
}

// Looks in the cut statement (still with its '/') for "bind def" or
// "load def" starting at position 1 up to length - 10, so a match ends at
// least two characters before the cut text does. True when one is found.
static bool hasAliasBody(const char* cutStatement, size_t cutLength) {
  bool found = false;
  if (cutLength > 9) {
    // Both bodies hold " d" at their fifth character, tested first.
    for (size_t position = 1; position <= cutLength - 10 && !found; position++) {
      if (cutStatement[position + 4] != ' ' || cutStatement[position + 5] != 'd') continue;
      found = std::memcmp(cutStatement + position, BIND_DEF_BODY, ALIAS_BODY_LENGTH) == 0 ||
              std::memcmp(cutStatement + position, LOAD_DEF_BODY, ALIAS_BODY_LENGTH) == 0;
    }
  }
  return found;
}

// Enters entry number `number` into the index, unless an earlier entry
// has the same name (the first one in storage order is the one found) or
// the name is empty (it matches nothing). Adds the slots looked at past
// the first to `*work`.
static void indexEntry(DefinitionTable* table, int32_t number, int64_t* work) {
  const char* entry = table->entries[number];
  uint32_t hash = table->hashes[number];
  uint32_t slot = hash & uint32_t(table->slots - 1);
  size_t nameLength = 0;
  if (entry[0] == ' ' || entry[0] == '\0') return;
  nameLength = firstWordLength(entry);
  while (table->index[slot].entry != 0) {
    if (table->index[slot].hash == hash && entryNameIs(table->entries[table->index[slot].entry - 1], entry, nameLength))
      return;
    slot = (slot + 1) & uint32_t(table->slots - 1);
    ++*work;
  }
  table->index[slot].entry = number + 1;
  table->index[slot].hash = hash;
}

// Makes room for one more entry of `length` characters: doubles the
// entries when they are full, doubles the index (entering every entry
// again, in storage order) before it is two thirds full, and starts a new text
// block when the newest cannot take the text. Returns false when an
// allocation fails; the table then holds what it held.
static bool makeRoom(DefinitionTable* table, size_t length, int64_t* work) {
  if (table->count == table->capacity) {
    int32_t capacity =
        table->capacity == 0 ? DEFINITION_TABLE_FIRST_CAPACITY : DEFINITION_TABLE_GROWTH * table->capacity;
    char** entries = static_cast<char**>(KernelAllocate(int32_t(sizeof(char*)) * capacity));
    uint32_t* hashes =
        entries != nullptr ? static_cast<uint32_t*>(KernelAllocate(int32_t(sizeof(uint32_t)) * capacity)) : nullptr;
    if (hashes == nullptr) {
      if (entries != nullptr) KernelFree(entries);
      return false;
    }
    if (table->count > 0) {
      std::memcpy(entries, table->entries, sizeof(char*) * size_t(table->count));
      std::memcpy(hashes, table->hashes, sizeof(uint32_t) * size_t(table->count));
    }
    if (table->entries != nullptr) KernelFree(table->entries);
    if (table->hashes != nullptr) KernelFree(table->hashes);
    table->entries = entries;
    table->hashes = hashes;
    table->capacity = capacity;
  }
  if (3 * (table->count + 1) >= 2 * table->slots) {
    int32_t slots = table->slots == 0 ? DEFINITION_INDEX_FIRST_SLOTS : DEFINITION_TABLE_GROWTH * table->slots;
    DefinitionIndexSlot* index =
        static_cast<DefinitionIndexSlot*>(KernelAllocate(int32_t(sizeof(DefinitionIndexSlot)) * slots));
    if (index == nullptr) return false;
    std::memset(index, 0, sizeof(DefinitionIndexSlot) * size_t(slots));
    if (table->index != nullptr) KernelFree(table->index);
    table->index = index;
    table->slots = slots;
    table->pending = -1;  // entered below with every other entry
    // Every entry again, its slot fetched a few entries ahead: the walk
    // over the new index is where the time goes.
    for (int32_t number = 0; number < table->count; number++) {
      if (number + INDEX_PREFETCH_DISTANCE < table->count)
        __builtin_prefetch(&index[table->hashes[number + INDEX_PREFETCH_DISTANCE] & uint32_t(slots - 1)]);
      indexEntry(table, number, work);
    }
  }
  if (table->block == nullptr || size_t(table->blockUsed) + length + 1 > size_t(DEFINITION_TEXT_BLOCK)) {
    char* block = static_cast<char*>(KernelAllocate(DEFINITION_TEXT_BLOCK));
    if (block == nullptr) return false;
    std::memcpy(block, &table->block, sizeof table->block);
    table->block = block;
    table->blockUsed = TEXT_BLOCK_LINK;
  }
  return true;
}

// Stores a definition statement as "name value". A "bind def" or
// "load def" body shortens the entry in place to its first word and " def"
// (the match holds a space, so that is never longer than the entry) and
// makes the first word the alias, unless the word is too long for the
// alias buffer: the alias then stays as it was, since a cut name would
// close definitions it does not name. A table at its limit stores nothing.
int32_t definitionTableStoreCharged(DefinitionTable* table, const char* statement, char* alias, int64_t* work) {
  int32_t result = RES_SUCCESS;
  size_t statementLength = 0;
  size_t cutLength = 0;
  size_t entryLength = 0;
  char* entry = nullptr;

  if (table->count >= DEFINITION_TABLE_LIMIT) goto cleanup;
  statementLength = std::strlen(statement);
  cutLength = statementLength > DEFINITION_TAIL_LENGTH ? statementLength - DEFINITION_TAIL_LENGTH : 0;
  entryLength = cutLength > 0 ? cutLength - 1 : 0;  // without the leading '/'
  if (entryLength + 1 + size_t(TEXT_BLOCK_LINK) > size_t(DEFINITION_TEXT_BLOCK) ||
      !makeRoom(table, entryLength, work)) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  entry = table->block + table->blockUsed;
  table->blockUsed += int32_t(entryLength + 1);
  if (entryLength > 0) std::memcpy(entry, statement + 1, entryLength);
  entry[entryLength] = '\0';

  if (hasAliasBody(statement, cutLength)) {
    size_t nameLength = firstWordLength(entry);
    std::memcpy(entry + nameLength, " def", DEFINITION_TAIL_LENGTH + 1);
    if (nameLength < size_t(DEF_ALIAS_CAPACITY)) {
      std::memcpy(alias, entry, nameLength);
      alias[nameLength] = '\0';
    }
  }
  table->entries[table->count] = entry;
  table->hashes[table->count] = nameHash(entry, firstWordLength(entry));
  // The entry before goes into the index now, its slot fetched by the last
  // store; this one's slot is fetched for the next.
  if (table->pending >= 0) indexEntry(table, table->pending, work);
  __builtin_prefetch(&table->index[table->hashes[table->count] & uint32_t(table->slots - 1)]);
  table->pending = table->count;
  table->count++;

cleanup:
  return result;
}

// Stores without charging the index walk.
int32_t definitionTableStore(DefinitionTable* table, const char* statement, char* alias) {
  int64_t work = 0;
  return definitionTableStoreCharged(table, statement, alias, &work);
}

// The first entry whose first word equals `name`. The comparison stops at
// the entry's terminator, so nothing beyond its text is read. An empty
// name, or one holding a space, is no first word and matches nothing.
const char* definitionTableFind(const DefinitionTable* table, const char* name) {
  int64_t work = 0;
  return definitionTableFindCharged(table, name, &work);
}

// Walks the name's run of index slots; each slot costs a comparison of at
// most the name's length.
const char* definitionTableFindCharged(const DefinitionTable* table, const char* name, int64_t* work) {
  const char* found = nullptr;
  size_t nameLength = 0;
  int64_t slotsLooked = 0;
  uint32_t hash = 2166136261u;          // nameHash, taken in the same pass as the length and the blank test
  if (table->count == 0) goto cleanup;  // nothing to walk, so nothing to charge
  for (unsigned char character; (character = (unsigned char)name[nameLength]) != '\0'; nameLength++) {
    if (character == ' ') goto cleanup;
    hash = (hash ^ character) * 16777619u;
  }
  if (nameLength == 0) goto cleanup;
  for (uint32_t slot = hash & uint32_t(table->slots - 1); table->index[slot].entry != 0 && found == nullptr;
       slot = (slot + 1) & uint32_t(table->slots - 1)) {
    slotsLooked++;
    if (table->index[slot].hash != hash) continue;
    const char* entry = table->entries[table->index[slot].entry - 1];
    if (entryNameIs(entry, name, nameLength)) found = entry;
  }
  // The newest entry, not yet in the index, comes after every indexed one.
  if (found == nullptr && table->pending >= 0 && table->hashes[table->pending] == hash &&
      entryNameIs(table->entries[table->pending], name, nameLength))
    found = table->entries[table->pending];
  if (slotsLooked > 1) *work += slotsLooked - 1;
  *work += slotsLooked * int64_t(nameLength) / DEFINITION_CHARACTERS_PER_STEP;
cleanup:
  return found;
}

// The text after an entry's first word and the space behind it.
const char* definitionEntryValue(const char* entry) {
  size_t nameLength = firstWordLength(entry);
  return entry[nameLength] == ' ' ? entry + nameLength + 1 : entry + nameLength;
}
