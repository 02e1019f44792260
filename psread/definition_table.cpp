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


// Makes the table empty.
void definitionTableInit(DefinitionTable* table) {
  table->count = 0;
  table->nameCount = 0;
  for (int32_t index = 0; index < DEFINITION_TABLE_CAPACITY; index++) table->entries[index] = nullptr;
}

// Orders a name of `length` characters against the first word of `entry`
// (the characters before its first space or terminator), bytewise, a
// shorter word first: below 0, 0 or above 0 as the name sorts before, the
// same as or after that word.
static int compareName(const char* name, size_t length, const char* entry) {
  size_t position = 0;
  while (position < length && entry[position] != '\0' && entry[position] != ' ') {
    unsigned char a = (unsigned char)name[position];
    unsigned char b = (unsigned char)entry[position];
    if (a != b) return a < b ? -1 : 1;
    position++;
  }
  if (position < length) return 1;  // the word ended first
  return (entry[position] == '\0' || entry[position] == ' ') ? 0 : -1;
}

// Binary search of the name index: true with `*position` at the name's
// place when it is there, else false with `*position` where it would go.
static bool findNamePosition(const DefinitionTable* table, const char* name, size_t length, int32_t* position) {
  int32_t low = 0;
  int32_t high = table->nameCount;
  while (low < high) {
    int32_t middle = low + (high - low) / 2;
    int order = compareName(name, length, table->entries[table->names[middle]]);
    if (order == 0) {
      *position = middle;
      return true;
    }
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  *position = low;
  return false;
}

// Frees every entry and makes the table empty.
void definitionTableRelease(DefinitionTable* table) {
  for (int32_t index = 0; index < table->count; index++) {
    KernelFree(table->entries[index]);
    table->entries[index] = nullptr;
  }
  table->count = 0;
  table->nameCount = 0;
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

// Enters entry number `number` into the name index, unless an earlier
// entry has the same name (the first one in storage order is the one
// found) or the name is empty (it matches nothing). Inserting shifts at
// most the table's 500 numbers, and happens at most 500 times a scan.
static void indexEntry(DefinitionTable* table, int32_t number) {
  const char* entry = table->entries[number];
  size_t nameLength = firstWordLength(entry);
  int32_t position = 0;
  if (nameLength == 0 || findNamePosition(table, entry, nameLength, &position)) return;
  std::memmove(table->names + position + 1, table->names + position,
               size_t(table->nameCount - position) * sizeof(table->names[0]));
  table->names[position] = int16_t(number);
  table->nameCount++;
}

// Stores a definition statement as "name value". A "bind def" or
// "load def" body shortens the entry in place to its first word and " def"
// (the match holds a space, so that is never longer than the entry) and
// makes the first word the alias, unless the word is too long for the
// alias buffer: the alias then stays as it was, since a cut name would
// close definitions it does not name. A full table stores nothing.
int32_t definitionTableStore(DefinitionTable* table, const char* statement, char* alias) {
  int32_t result = RES_SUCCESS;
  size_t statementLength = std::strlen(statement);
  size_t cutLength = statementLength > DEFINITION_TAIL_LENGTH ? statementLength - DEFINITION_TAIL_LENGTH : 0;
  size_t entryLength = cutLength > 0 ? cutLength - 1 : 0;  // without the leading '/'
  char* entry = nullptr;

  if (table->count >= DEFINITION_TABLE_CAPACITY) goto cleanup;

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
  const char* found = nullptr;
  size_t nameLength = std::strlen(name);
  int32_t position = 0;
  if (nameLength == 0 || std::strchr(name, ' ') != nullptr) goto cleanup;
  if (findNamePosition(table, name, nameLength, &position)) found = table->entries[table->names[position]];
cleanup:
  return found;
}

// The text after an entry's first word and the space behind it.
const char* definitionEntryValue(const char* entry) {
  size_t nameLength = firstWordLength(entry);
  return entry[nameLength] == ' ' ? entry + nameLength + 1 : entry + nameLength;
}
