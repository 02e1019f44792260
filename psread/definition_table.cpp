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

static_assert((DEFINITION_INDEX_SLOTS & (DEFINITION_INDEX_SLOTS - 1)) == 0, "index slots: a power of two");
static_assert(DEFINITION_INDEX_SLOTS > 2 * DEFINITION_TABLE_CAPACITY, "the index never fills up");

// Makes the table empty.
void definitionTableInit(DefinitionTable* table) {
  table->count = 0;
  for (int32_t index = 0; index < DEFINITION_TABLE_CAPACITY; index++) table->entries[index] = nullptr;
  for (int32_t slot = 0; slot < DEFINITION_INDEX_SLOTS; slot++) table->index[slot] = 0;
}

// The first index slot to look at for a name of `length` characters
// (FNV-1a; definitionTableFindCharged takes the same hash inline).
static uint32_t nameSlot(const char* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t position = 0; position < length; position++) hash = (hash ^ (unsigned char)name[position]) * 16777619u;
  return hash & uint32_t(DEFINITION_INDEX_SLOTS - 1);
}

// True when the first word of `entry` is the `length` characters of `name`.
static bool entryNameIs(const char* entry, const char* name, size_t length) {
  return std::strncmp(entry, name, length) == 0 && (entry[length] == ' ' || entry[length] == '\0');
}

// Frees every entry and makes the table empty.
void definitionTableRelease(DefinitionTable* table) {
  for (int32_t index = 0; index < table->count; index++) {
    KernelFree(table->entries[index]);
    table->entries[index] = nullptr;
  }
  table->count = 0;
  for (int32_t slot = 0; slot < DEFINITION_INDEX_SLOTS; slot++) table->index[slot] = 0;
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
    for (size_t position = 1; position <= cutLength - 10 && !found; position++) {
      found = std::memcmp(cutStatement + position, BIND_DEF_BODY, ALIAS_BODY_LENGTH) == 0 ||
              std::memcmp(cutStatement + position, LOAD_DEF_BODY, ALIAS_BODY_LENGTH) == 0;
    }
  }
  return found;
}

// Enters entry number `number`, whose name has `nameLength` characters,
// into the index, unless an earlier entry has the same name (the first
// one in storage order is the one found) or the name is empty (it
// matches nothing).
static void indexEntry(DefinitionTable* table, int32_t number) {
  const char* entry = table->entries[number];
  size_t nameLength = firstWordLength(entry);
  uint32_t slot = nameSlot(entry, nameLength);
  if (nameLength == 0) return;
  while (table->index[slot] != 0) {
    if (entryNameIs(table->entries[table->index[slot] - 1], entry, nameLength)) return;
    slot = (slot + 1) & uint32_t(DEFINITION_INDEX_SLOTS - 1);
  }
  table->index[slot] = int16_t(number + 1);
}

// Stores a definition statement as "name value". A "bind def" or
// "load def" body shortens the entry in place to its first word and " def"
// (the match holds a space, so that is never longer than the entry) and
// makes the first word the alias, unless the word is too long for the
// alias buffer: the alias then stays as it was, since a cut name would
// close definitions it does not name. A full table stores nothing.
int32_t definitionTableStore(DefinitionTable* table, const char* statement, char* alias) {
  int32_t result = RES_SUCCESS;
  size_t statementLength = 0;
  size_t cutLength = 0;
  size_t entryLength = 0;
  char* entry = nullptr;

  if (table->count >= DEFINITION_TABLE_CAPACITY) goto cleanup;
  statementLength = std::strlen(statement);
  cutLength = statementLength > DEFINITION_TAIL_LENGTH ? statementLength - DEFINITION_TAIL_LENGTH : 0;
  entryLength = cutLength > 0 ? cutLength - 1 : 0;  // without the leading '/'

  entry = static_cast<char*>(KernelAllocate(int32_t(entryLength + 1)));
  if (entry == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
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
  indexEntry(table, table->count);
  table->count++;

cleanup:
  return result;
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
  uint32_t hash = 2166136261u;  // nameSlot's hash, taken in the same pass as the length and the blank test
  if (table->count == 0) goto cleanup;  // nothing to walk, so nothing to charge
  for (unsigned char character; (character = (unsigned char)name[nameLength]) != '\0'; nameLength++) {
    if (character == ' ') goto cleanup;
    hash = (hash ^ character) * 16777619u;
  }
  if (nameLength == 0) goto cleanup;
  for (uint32_t slot = hash & uint32_t(DEFINITION_INDEX_SLOTS - 1); table->index[slot] != 0 && found == nullptr;
       slot = (slot + 1) & uint32_t(DEFINITION_INDEX_SLOTS - 1)) {
    const char* entry = table->entries[table->index[slot] - 1];
    slotsLooked++;
    if (entryNameIs(entry, name, nameLength)) found = entry;
  }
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
