// The file's own name definitions, as the raster header scan collects them:
// owned copies of "/name value def" statements in the form "name value",
// kept in the order read and matched by their first word.
#pragma once

#include <cstdint>

// Entries the table holds; further definitions are not stored.
constexpr int32_t DEFINITION_TABLE_CAPACITY = 500;
// Room of the alias that closes definitions like "def", terminator included.
constexpr int32_t DEF_ALIAS_CAPACITY = 12;

// Slots of the name index: a power of two, more than twice the capacity.
constexpr int32_t DEFINITION_INDEX_SLOTS = 1024;

// The entries in storage order, and an open-addressing index from each
// name to the first entry that defines it, so that a look-up costs one
// hash of the name instead of a pass over every entry.
struct DefinitionTable {
  char* entries[DEFINITION_TABLE_CAPACITY];  // KernelAllocate copies, NUL-terminated
  int32_t count;
  int16_t index[DEFINITION_INDEX_SLOTS];     // entry number + 1 of a name's first entry; 0 = empty slot
};

// Makes the table empty.
void definitionTableInit(DefinitionTable* table);

// Frees every entry and makes the table empty.
void definitionTableRelease(DefinitionTable* table);

// Stores a definition statement (it begins with '/' and ends in "def"):
// the " def" is cut and the leading '/' dropped. A body reading "bind def"
// or "load def" shortens the entry to "name def" and makes the name the
// new `alias` (room DEF_ALIAS_CAPACITY), when it fits there. A full table
// stores nothing and leaves the alias as it is. Returns RES_SUCCESS or
// ERR_NO_MEMORY.
int32_t definitionTableStore(DefinitionTable* table, const char* statement, char* alias);

// The first entry, in storage order, whose first word is `name`; null when
// there is none. An empty name (or one holding a space) matches nothing,
// so an empty entry (or one whose first word is empty) is never found.
const char* definitionTableFind(const DefinitionTable* table, const char* name);

// The same look-up, adding to `*work` what it cost beyond an ordinary
// look-up, in search steps: one per index slot looked at after the first,
// and one per DEFINITION_CHARACTERS_PER_STEP characters compared. Names
// built to collide in the index walk long runs of slots, and the caller
// charges that walk instead of counting it as one step.
const char* definitionTableFindCharged(const DefinitionTable* table, const char* name, int64_t* work);

// Characters compared that make one search step.
constexpr int64_t DEFINITION_CHARACTERS_PER_STEP = 16;

// The value part of an entry: the text after its first word and the space
// behind it; an empty text for an entry without a value.
const char* definitionEntryValue(const char* entry);
