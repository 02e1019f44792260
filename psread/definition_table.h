// The file's own name definitions, as the raster header scan collects them:
// owned copies of "/name value def" statements in the form "name value",
// kept in the order read and matched by their first word.
#pragma once

#include <cstdint>

// Entries the table holds at most; further definitions are not stored. The
// table grows with the file (each entry comes from a statement of it), up
// to this, which keeps its arrays far inside 32-bit sizes.
constexpr int32_t DEFINITION_TABLE_LIMIT = int32_t(1) << 20;
// Room of the alias that closes definitions like "def", terminator included.
constexpr int32_t DEF_ALIAS_CAPACITY = 12;

// Entries and index slots a table starts with; both double as it fills,
// the slots staying a power of two more than 1.5 times the entries (at
// most two thirds full, so a walk past a name stays short while the index
// takes little fresh memory).
constexpr int32_t DEFINITION_TABLE_FIRST_CAPACITY = 256;
constexpr int32_t DEFINITION_INDEX_FIRST_SLOTS = 512;
constexpr int32_t DEFINITION_TABLE_GROWTH = 2;
// Bytes of one block of entry text; an entry (at most a statement) always
// fits one.
constexpr int32_t DEFINITION_TEXT_BLOCK = 64 * 1024;

// The entries in storage order, and an open-addressing index from each
// name to the first entry that defines it, so that a look-up costs one
// hash of the name instead of a pass over every entry. Entry texts live in
// blocks that never move, chained through their first bytes, so an entry
// stays where it is as the table grows. The newest entry goes into the
// index one store later: its slot is fetched from memory while the next
// statement is read, and a look-up compares it directly meanwhile.
// One slot of the index: the entry and its name's hash, so that a walk
// compares names only where the hashes agree.
struct DefinitionIndexSlot {
  int32_t entry;  // entry number + 1 of a name's first entry; 0 = empty slot
  uint32_t hash;  // the name's full hash
};

struct DefinitionTable {
  char** entries;    // `capacity` pointers into the text blocks
  uint32_t* hashes;  // each entry's name hash, so growing the index reads no text
  int32_t count;
  int32_t capacity;
  DefinitionIndexSlot* index;
  int32_t slots;      // a power of two
  char* block;        // the newest text block (its first bytes point at the one before)
  int32_t blockUsed;  // bytes of it taken, the link included
  int32_t pending;    // the newest entry, whose index slot is being fetched; -1 for none
};

// Makes the table empty; it allocates nothing until the first store.
void definitionTableInit(DefinitionTable* table);

// Frees every entry and makes the table empty.
void definitionTableRelease(DefinitionTable* table);

// Stores a definition statement (it begins with '/' and ends in "def"):
// the " def" is cut and the leading '/' dropped. A body reading "bind def"
// or "load def" shortens the entry to "name def" and makes the name the
// new `alias` (room DEF_ALIAS_CAPACITY), when it fits there. A table at
// DEFINITION_TABLE_LIMIT stores nothing and leaves the alias as it is.
// Adds to `*work` the index slots looked at past the first one (names
// built to collide walk long runs, which the caller charges). Returns
// RES_SUCCESS or ERR_NO_MEMORY (the table is then as it was).
int32_t definitionTableStoreCharged(DefinitionTable* table, const char* statement, char* alias, int64_t* work);

// The same without the charge.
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
