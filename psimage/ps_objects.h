// The PostScript objects the evaluator works on: plain tagged records that
// point into the evaluation's arena. Composite objects (strings, arrays,
// dictionaries) share their storage when copied, as the language says.
#pragma once

#include <cstdint>

struct PsName;
struct PsDictionary;
struct PsMachine;
struct PsStream;

enum PsType : uint8_t {
  PS_NULL = 0,
  PS_INTEGER,
  PS_REAL,
  PS_BOOLEAN,
  PS_NAME,
  PS_STRING,
  PS_ARRAY,
  PS_DICTIONARY,
  PS_OPERATOR,
  PS_MARK,
  PS_FILE,
  PS_SAVE,
  PS_GSTATE,
};

struct PsObject {
  uint8_t type;        // PsType
  uint8_t executable;  // 1: executable, 0: literal
  uint8_t bound;       // procedures: 1 when `bind` has bound it as part of an enclosing procedure
  uint8_t madeAtLevel; // strings and arrays: the save level they were made at, when known (else 0)
  int32_t length;      // strings and arrays: element count
  union {
    int32_t integer;          // integers, booleans, operator index, save level
    double real;
    PsName* name;
    unsigned char* bytes;     // strings
    PsObject* elements;       // arrays and procedures
    PsDictionary* dictionary;
    PsStream* stream;         // files
    void* graphicsState;      // gstate objects: a PsGraphicsState in the arena
  } value;
};

// An interned name: equal names are the same record.
struct PsName {
  PsName* next;  // the next name in the same hash bucket
  uint32_t hash;
  int32_t length;
  char text[1];  // `length` characters, NUL-terminated
};

// A dictionary: open addressing over a power-of-two table; it grows when
// half full, as level 2 dictionaries do.
struct PsDictionaryEntry {
  PsObject key;  // PS_NULL marks a free slot
  PsObject value;
};
struct PsDictionary {
  int32_t count;
  int32_t capacity;  // slots, a power of two
  int32_t maxLength; // what `maxlength` answers
  PsDictionaryEntry* entries;
  PsMachine* owner;  // the evaluation whose step budget pays for long probes
  int32_t saveId;    // the save it was made under (0: none): changes under that save need no log
};

inline PsObject psNull() {
  PsObject object = {};
  object.type = PS_NULL;
  return object;
}
inline PsObject psInteger(int32_t value) {
  PsObject object = {};
  object.type = PS_INTEGER;
  object.value.integer = value;
  return object;
}
inline PsObject psReal(double value) {
  PsObject object = {};
  object.type = PS_REAL;
  object.value.real = value;
  return object;
}
inline PsObject psBoolean(bool value) {
  PsObject object = {};
  object.type = PS_BOOLEAN;
  object.value.integer = value ? 1 : 0;
  return object;
}
inline PsObject psNameObject(PsName* name, bool executable) {
  PsObject object = {};
  object.type = PS_NAME;
  object.executable = executable ? 1 : 0;
  object.value.name = name;
  return object;
}
inline PsObject psString(unsigned char* bytes, int32_t length) {
  PsObject object = {};
  object.type = PS_STRING;
  object.length = length;
  object.value.bytes = bytes;
  return object;
}
inline PsObject psArray(PsObject* elements, int32_t length, bool executable) {
  PsObject object = {};
  object.type = PS_ARRAY;
  object.executable = executable ? 1 : 0;
  object.length = length;
  object.value.elements = elements;
  return object;
}
inline PsObject psDictionaryObject(PsDictionary* dictionary) {
  PsObject object = {};
  object.type = PS_DICTIONARY;
  object.value.dictionary = dictionary;
  return object;
}
inline PsObject psMark() {
  PsObject object = {};
  object.type = PS_MARK;
  return object;
}
inline bool psIsNumber(const PsObject& object) { return object.type == PS_INTEGER || object.type == PS_REAL; }
inline double psNumber(const PsObject& object) {
  return object.type == PS_INTEGER ? double(object.value.integer) : object.value.real;
}
inline bool psIsProcedure(const PsObject& object) { return object.type == PS_ARRAY && object.executable; }
