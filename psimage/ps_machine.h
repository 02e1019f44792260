// The state of one evaluation: arena, stacks, dictionaries, the file, the
// graphics state that decides how a raster lands on the page, budgets, and
// what the evaluation is for (a probe, or a load into the host's bitmap).
// Everything lives in the call that runs the evaluation; nothing is global.
#pragma once

#include <cstdint>

#include "psimage/ps_budget.h"
#include "psimage/ps_objects.h"
#include "psimage/ps_stream.h"

// How an evaluation step ended.
enum PsStatus : int32_t {
  PS_OK = 0,
  PS_EXIT,     // `exit` leaves the innermost loop
  PS_STOP,     // `stop` or a language error: caught by `stopped`
  PS_DONE,     // the page is complete (`showpage`, `quit`): the evaluation ends
  PS_REFUSE,   // not a raster this module reads: unknown name, painting, a budget spent
  PS_FAIL,     // the evaluation cannot go on: PsMachine::failure holds the result code
};

// Limits of the stacks and nesting. Each ends the evaluation with a
// defined status when reached.
constexpr int32_t PS_OPERAND_LIMIT = 100000;         // the stack grows to it as the program pushes
constexpr int32_t PS_OPERAND_FIRST_CAPACITY = 1024;
constexpr int32_t PS_DICTIONARY_STACK_LIMIT = 64;
constexpr int32_t PS_EXECUTION_DEPTH_LIMIT = 200;  // nested procedure calls and whatever operators run
constexpr int32_t PS_SCAN_DEPTH_LIMIT = 64;        // nested procedures in the tokenizer
constexpr int32_t PS_SCAN_STACK_LIMIT = 8192;      // elements of procedures being scanned
constexpr int32_t PS_GRAPHICS_STACK_LIMIT = 64;
constexpr int32_t PS_BIND_DEPTH_LIMIT = 32;
constexpr int32_t PS_NAME_BUCKETS = 2048;
constexpr int32_t PS_STRING_LIMIT = 65535;         // the language's longest string
constexpr int32_t PS_ARRAY_LIMIT = 65535;
constexpr int32_t PS_DICTIONARY_LIMIT = 65535;

// Angles are in degrees; pi for the conversions (not every C library
// defines M_PI in strict mode).
constexpr double PS_PI = 3.14159265358979323846;

// The colour spaces an image may be drawn in.
enum PsColorSpaceKind : int32_t {
  PS_SPACE_GRAY = 0,
  PS_SPACE_RGB,
  PS_SPACE_CMYK,
  PS_SPACE_INDEXED,
  PS_SPACE_OTHER,  // anything else: an image in it is not read
};

struct PsColorSpace {
  int32_t kind;           // PsColorSpaceKind
  int32_t baseKind;       // Indexed: the base space (gray, rgb or cmyk)
  int32_t highValue;      // Indexed: hival
  unsigned char* lookup;  // Indexed: (hival + 1) * base components bytes
  int32_t lookupLength;
};

struct PsGraphicsState {
  double matrix[6];       // the CTM: [a b c d tx ty]
  PsColorSpace space;
  int32_t colorIsWhite;   // the current colour paints white
  int32_t pathHasSegments;// the current path has lines or curves: stroking or filling it paints
  int32_t saveLevel;      // the `save` this state was pushed by (0: gsave)
};

// What the evaluation is run for, and what the image operators found.
struct PsImageTarget;
// What `restore` needs to undo the changes to local VM since each save
// (ops_dictionary_vm.cpp).
struct PsSaveLog;

// The interpreter's memory of where an executed name was last found on
// the dictionary stack: its value's slot and the steps that search spent
// on probes, valid while lookupGeneration is the one it was found at.
// Anything that can change which slot a name's search ends at (a key
// added to or removed from any dictionary, a table grown, the dictionary
// stack pushed or popped) moves the generation on; a value replaced in
// its slot is seen through the pointer.
struct PsNameCacheEntry {
  const PsName* name;
  PsObject* value;
  uint32_t generation;
  int32_t probeSteps;
};
constexpr int32_t PS_NAME_CACHE_SIZE = 256;  // a power of two

struct PsMachine {
  PsArena arena;
  PsBudget budget;
  PsObject* operands;
  int32_t operandCount;
  int32_t operandCapacity;
  PsDictionary* dictionaries[PS_DICTIONARY_STACK_LIMIT];
  int32_t dictionaryCount;
  PsDictionary* systemDictionary;
  PsDictionary* userDictionary;
  PsName** nameBuckets;
  PsObject* scanStack;
  int32_t scanCount;
  int32_t executionDepth;
  PsStream* file;           // the program's file
  PsStream* runningFile;    // the file being run as a program now (`currentfile`)
  PsStream* openedFilters;  // every filter opened, newest first
  PsGraphicsState graphics;
  PsGraphicsState graphicsStack[PS_GRAPHICS_STACK_LIMIT];
  int32_t graphicsDepth;
  int32_t saveLevel;
  int32_t failure;          // result code when a step answered PS_FAIL
  int32_t refusal;          // REASON_* of the first refusal (0: none yet), for the host's fltOutcome
  int32_t refusalOffset;    // where in the file it was met, or -1
  char refusalDetail[48];   // its operator, name, budget or limit
  int32_t erringOperator;   // the operator object value of the latest language error, or -1
  char encoding[128];       // how the latest data read from a file was encoded
  PsStream* dataStream;     // the stream that data was read from
  int32_t dataHexadecimal;  // that data was read as hexadecimal digits
  int32_t encodingNoted;    // `encoding` still says how dataStream's data is encoded
  PsImageTarget* target;
  int32_t imagesDrawn;      // image operators run so far
  unsigned char* scratch;   // growing buffer of the tokenizer
  int32_t scratchCapacity;
  PsSaveLog* saveLog;       // null until the first save
  int32_t saveId;           // the save in force, numbered from 1 (0: none)
  int32_t nameCount;        // names interned
  int32_t nameBucketCount;  // buckets of nameBuckets (0: PS_NAME_BUCKETS)
  uint32_t lookupGeneration;  // see PsNameCacheEntry
  PsNameCacheEntry nameCache[PS_NAME_CACHE_SIZE];
};

// ---- Results ------------------------------------------------------------
// A language error: `stopped` catches it.
inline int32_t psError(PsMachine* machine) { return PS_STOP; }
// The evaluation cannot go on (memory, a failed read, the host said stop).
int32_t psFail(PsMachine* machine, int32_t resultCode);
// Not a page this module reads: records why (the first refusal wins),
// `reason` a REASON_* of interface/outcome_record.h with `detail` (null:
// the refusing operator's name, filled in by the interpreter), at the
// program file's position. Returns PS_REFUSE.
int32_t psRefuse(PsMachine* machine, int32_t reason, const char* detail);
// An operator answered `status`: a refusal without a detail takes the
// operator's name, a language error remembers the operator (ps_refusal.cpp).
void psNoteOperatorOutcome(PsMachine* machine, int32_t operatorValue, int32_t status);

// ---- Operand stack ------------------------------------------------------
// Pushes with the stack grown first (the slow half of psPush).
int32_t psPushGrowing(PsMachine* machine, const PsObject& object);
inline int32_t psPush(PsMachine* machine, const PsObject& object) {
  if (machine->operandCount >= machine->operandCapacity) return psPushGrowing(machine, object);
  machine->operands[machine->operandCount++] = object;
  return PS_OK;
}
inline PsObject* psTop(PsMachine* machine, int32_t depth) {
  return &machine->operands[machine->operandCount - 1 - depth];
}
inline bool psHave(PsMachine* machine, int32_t count) { return machine->operandCount >= count; }
inline void psPop(PsMachine* machine, int32_t count) { machine->operandCount -= count; }

// ---- Names and dictionaries (ps_names.cpp, ps_dictionary.cpp) ------------
PsName* psIntern(PsMachine* machine, const char* text, int32_t length);
PsName* psInternText(PsMachine* machine, const char* text);
PsDictionary* psDictionaryNew(PsMachine* machine, int32_t capacity);
// Looks `key` up; null when absent.
PsObject* psDictionaryFind(PsDictionary* dictionary, const PsObject& key);
// Stores or replaces; returns PS_OK, or PS_FAIL / PS_REFUSE when memory is out.
int32_t psDictionaryPut(PsMachine* machine, PsDictionary* dictionary, const PsObject& key, const PsObject& value);
bool psDictionaryRemove(PsDictionary* dictionary, const PsObject& key);
// Looks any key up, strings included (they are names as keys).
PsObject* psDictionaryGet(PsMachine* machine, PsDictionary* dictionary, const PsObject& key);
// A name key's value in the dictionary, by text.
PsObject* psDictionaryFindText(PsMachine* machine, PsDictionary* dictionary, const char* text);
// Searches the dictionary stack from the top; null when undefined.
PsObject* psLookup(PsMachine* machine, const PsObject& key, PsDictionary** where);
// Before `key` of a dictionary made before the save in force changes
// (def, put, store, undef): logs what it holds, once per save and key, so
// that `restore` brings it back. Returns a PsStatus.
int32_t psNoteDictionaryKey(PsMachine* machine, PsDictionary* dictionary, const PsObject& key);
// The log's half of it (ops_dictionary_vm.cpp): `key` as stored, and its
// value now, null when absent.
int32_t psLogDictionaryEntry(PsMachine* machine, PsDictionary* dictionary, const PsObject& key, const PsObject* value);
// What restore does with a logged entry: puts `value` back under `key`,
// or removes the key when `value` is null, without logging. Returns a PsStatus.
int32_t psDictionaryRestoreEntry(PsMachine* machine, PsDictionary* dictionary, const PsObject& key,
                                 const PsObject* value);
// Before `size` bytes at `address` of the string or array `composite`
// change under a save: logs them, so that `restore` brings them back.
// Returns a PsStatus.
// A string or array made under the save in force needs no log.
int32_t psNoteWriteSlow(PsMachine* machine, void* address, int32_t size);
inline int32_t psNoteWrite(PsMachine* machine, const PsObject& composite, void* address, int32_t size) {
  return composite.madeAtLevel >= machine->saveLevel || size <= 0 ? int32_t(PS_OK)
                                                                  : psNoteWriteSlow(machine, address, size);
}
// A string or array just made, marked with the save level it is made at.
inline PsObject psMadeNow(const PsMachine* machine, PsObject composite) {
  composite.madeAtLevel = uint8_t(machine->saveLevel);
  return composite;
}
// A name key's value in the dictionary, or null: the dictionary's search
// for the key as it stores a name (hash, then the slots after it), inline
// for the interpreter, which looks up a name for most things it runs.
// Probes of a dictionary look-up that come free; each one after them is a
// step, so a run of keys that collide costs what it walks.
constexpr int32_t PS_FREE_PROBES = 8;
// Probes past PS_FREE_PROBES are charged to the dictionary's owner.
void psChargeProbes(const PsDictionary* dictionary, int32_t probes);
inline PsObject* psDictionaryFindName(const PsDictionary* dictionary, const PsName* name) {
  uint32_t mask = uint32_t(dictionary->capacity - 1);
  uint32_t index = (name->hash ^ (uint32_t(PS_NAME) << 24)) & mask;
  for (int32_t probes = 1;; probes++) {
    PsDictionaryEntry* entry = &dictionary->entries[index];
    if ((entry->key.type == PS_NAME && entry->key.value.name == name) ||
        (entry->key.type == PS_NULL && entry->value.type == PS_NULL)) {
      if (probes > PS_FREE_PROBES) psChargeProbes(dictionary, probes);
      return entry->key.type == PS_NULL ? nullptr : &entry->value;
    }
    index = (index + 1) & mask;
  }
}
// Forgets every name look-up the interpreter remembers: called whenever
// which slot a name's search ends at may have changed.
void psForgetLookupsSlow(PsMachine* machine);
inline void psForgetLookups(PsMachine* machine) {
  if (machine != nullptr && ++machine->lookupGeneration == 0) psForgetLookupsSlow(machine);
}
// psLookup of a name, without the call.
inline PsObject* psLookupName(PsMachine* machine, const PsName* name) {
  for (int32_t index = machine->dictionaryCount - 1; index >= 0; index--) {
    PsObject* value = psDictionaryFindName(machine->dictionaries[index], name);
    if (value != nullptr) return value;
  }
  return nullptr;
}

// ---- Memory (ps_budget.cpp) -----------------------------------------------
// Arena memory, zeroed; null when the budget or the kernel says no (the
// reason is left in machine->failure as ERR_NO_MEMORY or 0 for the budget).
void* psAllocate(PsMachine* machine, int32_t size);
// The same, not zeroed: for buffers that are written before they are read
// (the file's buffer, the stacks), which an evaluation of a small file
// would otherwise spend much of its start-up clearing.
void* psAllocateUnzeroed(PsMachine* machine, int32_t size);
// The status for an allocation that answered null.
int32_t psAllocationStatus(PsMachine* machine);
unsigned char* psNewString(PsMachine* machine, int32_t length);
PsObject* psNewArray(PsMachine* machine, int32_t length);

// ---- Execution (ps_interpreter.cpp) --------------------------------------
// Executes an object as the interpreter meets it in a procedure or the file.
int32_t psExecuteElement(PsMachine* machine, const PsObject& object);
// Executes an object's value: a procedure runs, anything else as above.
int32_t psExecuteValue(PsMachine* machine, const PsObject& object);
// Runs the program of `stream` token by token until it ends.
int32_t psRunStream(PsMachine* machine, PsStream* stream);
// Steps moved from the budget's 64-bit count to the 32-bit one at a time.
constexpr int32_t PS_STEPS_AT_HAND = 1 << 30;
// Spends one step when the steps at hand are used up: takes the next ones
// from the budget, or answers PS_REFUSE when it is spent (ps_budget.cpp).
int32_t psTakeSteps(PsMachine* machine);
// Spends one evaluation step; PS_REFUSE when the budget is spent. The
// budget's steps are spent from a 32-bit count, which i386 decrements in
// one instruction, taken from the 64-bit budget a large batch at a time.
inline int32_t psStep(PsMachine* machine) {
  return --machine->budget.stepsAtHand >= 0 ? int32_t(PS_OK) : psTakeSteps(machine);
}
// Spends `count` steps at once, for an operator that works through that
// many elements, slots or blocks of bytes; PS_REFUSE when the budget is
// spent. The slow half takes them through psStep batch by batch.
int32_t psSpendStepsSlow(PsMachine* machine, int32_t count);
inline int32_t psSpendSteps(PsMachine* machine, int32_t count) {
  if (count <= 0) return PS_OK;
  if (machine->budget.stepsAtHand >= count) {
    machine->budget.stepsAtHand -= count;
    return PS_OK;
  }
  return psSpendStepsSlow(machine, count);
}
// Bytes compared, copied or scanned per step.
constexpr int32_t PS_BYTES_PER_STEP = 16;
inline int32_t psSpendBytes(PsMachine* machine, int32_t bytes) {
  return psSpendSteps(machine, bytes / PS_BYTES_PER_STEP);
}

// ---- Tokens (ps_tokens.cpp) ----------------------------------------------
// Scans the next token of `stream`. Returns PS_OK with *found set (false at
// the end of the stream), PS_STOP for a syntax error, or another status.
int32_t psScanToken(PsMachine* machine, PsStream* stream, PsObject* token, bool* found);

// ---- Operators (ops_*.cpp) -----------------------------------------------
typedef int32_t (*PsOperatorFunction)(PsMachine* machine);
struct PsOperatorEntry {
  const char* name;
  PsOperatorFunction function;
};
// The stack operators the interpreter runs in its own loop, without their
// call (an operator object's value: family 0, the first rows of
// ops_stack_math.cpp's table).
constexpr int32_t PS_OPERATOR_POP = 0;
constexpr int32_t PS_OPERATOR_EXCH = 1;
constexpr int32_t PS_OPERATOR_DUP = 2;
constexpr int32_t PS_OPERATOR_INDEX = 3;
// Every operator family registers its table here (ps_operators.cpp).
int32_t psRegisterOperators(PsMachine* machine);
const char* psOperatorName(int32_t index);
PsOperatorFunction psOperatorFunction(int32_t index);

// Operand helpers shared by the families.
// An integral real's value (the slow half of psGetInteger).
bool psGetIntegralReal(const PsObject& object, int32_t* value);
inline bool psGetInteger(const PsObject& object, int32_t* value) {
  if (object.type == PS_INTEGER) {
    *value = object.value.integer;
    return true;
  }
  return psGetIntegralReal(object, value);
}
bool psGetNumber(const PsObject& object, double* value);
// The depth of the topmost mark on the operand stack in *depth, -1 when
// there is none; the slots scanned are paid for. Returns a PsStatus.
int32_t psFindMark(PsMachine* machine, int32_t* depth);

// ---- Graphics state (ops_graphics.cpp) -------------------------------------
// Pushes the graphics state; `saveLevel` 0 for gsave, the save's level otherwise.
int32_t psGraphicsSave(PsMachine* machine, int32_t saveLevel);
// Pops states down to and including the one pushed by save `saveLevel`.
void psGraphicsRestoreTo(PsMachine* machine, int32_t saveLevel);

// ---- Files (ops_file.cpp) -------------------------------------------------
// Notes in machine->encoding how data read from `stream` is encoded: its
// filters from the file up, or "hexadecimal" / "binary" for the file itself.
void psNoteEncoding(PsMachine* machine, PsStream* stream, bool hexadecimal);
// True when the latest data came through a filter that took input from the
// program beyond its data and could not hand it back: the rest of the
// program cannot be read.
bool psProgramCut(PsMachine* machine);
// Reads the latest data's filter to its end, so that a filter that read
// ahead hands back what it took. Returns a PsStatus (budgets).
int32_t psFinishData(PsMachine* machine);
// Closes every filter the evaluation opened.
void psCloseFilters(PsMachine* machine);
bool psInvertMatrix(const double* matrix, double* inverse);
void psMultiplyMatrices(const double* first, const double* second, double* result);
bool psGetMatrix(const PsObject& object, double* matrix);
// Reads a colour space operand (a name or an array).
int32_t psReadColorSpace(PsMachine* machine, const PsObject& object, PsColorSpace* space);
