// Strings, arrays and the composite side of get, put, length, copy and
// forall (dictionaries included), search and token.
#include <cstring>

#include "psimage/ps_machine.h"
#include "psimage/ps_operator_tables.h"

static int32_t opString(PsMachine* m) {
  int32_t length = 0;
  if (!psHave(m, 1) || !psGetInteger(*psTop(m, 0), &length) || length < 0 || length > PS_STRING_LIMIT)
    return psError(m);
  unsigned char* bytes = psNewString(m, length);
  if (bytes == nullptr) return psAllocationStatus(m);
  *psTop(m, 0) = psMadeNow(m, psString(bytes, length));
  return PS_OK;
}
static int32_t opArray(PsMachine* m) {
  int32_t length = 0;
  if (!psHave(m, 1) || !psGetInteger(*psTop(m, 0), &length) || length < 0 || length > PS_ARRAY_LIMIT)
    return psError(m);
  PsObject* elements = psNewArray(m, length);
  if (elements == nullptr) return psAllocationStatus(m);
  *psTop(m, 0) = psMadeNow(m, psArray(elements, length, false));
  return PS_OK;
}
// The depth of the topmost mark on the operand stack, or -1, with the
// slots scanned paid for. Returns a PsStatus.
int32_t psFindMark(PsMachine* m, int32_t* depth) {
  *depth = -1;
  int32_t index = 0;
  while (index < m->operandCount && psTop(m, index)->type != PS_MARK) index++;
  if (index < m->operandCount) *depth = index;
  return psSpendSteps(m, index);
}
// ] : the objects above the mark become an array.
static int32_t arrayFromMark(PsMachine* m, bool executable) {
  int32_t depth = -1;
  int32_t status = psFindMark(m, &depth);
  if (status != PS_OK) return status;
  if (depth < 0) return psError(m);
  PsObject* elements = psNewArray(m, depth);
  if (elements == nullptr) return depth > PS_ARRAY_LIMIT ? psError(m) : psAllocationStatus(m);
  if (depth > 0) std::memcpy(elements, m->operands + m->operandCount - depth, sizeof(PsObject) * size_t(depth));
  psPop(m, depth + 1);
  return psPush(m, psMadeNow(m, psArray(elements, depth, executable)));
}
static int32_t opArrayEnd(PsMachine* m) { return arrayFromMark(m, false); }

static int32_t opLength(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsObject* top = psTop(m, 0);
  int32_t length = 0;
  if (top->type == PS_STRING || top->type == PS_ARRAY) length = top->length;
  else if (top->type == PS_DICTIONARY) length = top->value.dictionary->count;
  else if (top->type == PS_NAME) length = top->value.name->length;
  else return psError(m);
  *top = psInteger(length);
  return PS_OK;
}
static int32_t opGet(PsMachine* m) {
  if (!psHave(m, 2)) return psError(m);
  PsObject container = *psTop(m, 1), key = *psTop(m, 0);
  PsObject result;
  int32_t index = 0;
  if (container.type == PS_DICTIONARY) {
    PsObject* value = psDictionaryGet(m, container.value.dictionary, key);
    if (value == nullptr) return psError(m);  // undefined key: stopped may catch it
    result = *value;
  } else if (container.type == PS_STRING || container.type == PS_ARRAY) {
    if (!psGetInteger(key, &index) || index < 0 || index >= container.length) return psError(m);
    result = container.type == PS_STRING ? psInteger(container.value.bytes[index]) : container.value.elements[index];
  } else {
    return psError(m);
  }
  psPop(m, 1);
  *psTop(m, 0) = result;
  return PS_OK;
}
static int32_t opPut(PsMachine* m) {
  if (!psHave(m, 3)) return psError(m);
  // A byte into a string, the most frequent put of a decoding procedure,
  // read in place from the stack.
  const PsObject* operands = psTop(m, 2);
  if (operands[0].type == PS_STRING && operands[1].type == PS_INTEGER && operands[2].type == PS_INTEGER) {
    int32_t at = operands[1].value.integer;
    if (at < 0 || at >= operands[0].length) return psError(m);
    unsigned char* bytes = operands[0].value.bytes;
    int32_t status = psNoteWrite(m, operands[0], &bytes[at], 1);
    if (status != PS_OK) return status;
    bytes[at] = (unsigned char)operands[2].value.integer;
    psPop(m, 3);
    return PS_OK;
  }
  PsObject container = *psTop(m, 2), key = *psTop(m, 1), value = *psTop(m, 0);
  int32_t index = 0;
  if (container.type == PS_DICTIONARY) {
    int32_t status = psDictionaryPut(m, container.value.dictionary, key, value);
    if (status != PS_OK) return status;
  } else if (container.type == PS_ARRAY) {
    if (!psGetInteger(key, &index) || index < 0 || index >= container.length) return psError(m);
    int32_t status = psNoteWrite(m, container, &container.value.elements[index], int32_t(sizeof(PsObject)));
    if (status != PS_OK) return status;
    container.value.elements[index] = value;
  } else if (container.type == PS_STRING) {
    int32_t byte = 0;
    if (!psGetInteger(key, &index) || index < 0 || index >= container.length || !psGetInteger(value, &byte))
      return psError(m);
    int32_t status = psNoteWrite(m, container, &container.value.bytes[index], 1);
    if (status != PS_OK) return status;
    container.value.bytes[index] = (unsigned char)byte;
  } else {
    return psError(m);
  }
  psPop(m, 3);
  return PS_OK;
}
static int32_t opGetinterval(PsMachine* m) {
  int32_t index = 0, count = 0;
  if (!psHave(m, 3) || !psGetInteger(*psTop(m, 1), &index) || !psGetInteger(*psTop(m, 0), &count)) return psError(m);
  PsObject container = *psTop(m, 2);
  if ((container.type != PS_STRING && container.type != PS_ARRAY) || index < 0 || count < 0 ||
      int64_t(index) + count > container.length)
    return psError(m);
  if (container.type == PS_STRING) container.value.bytes += index;
  else container.value.elements += index;
  container.length = count;
  psPop(m, 2);
  *psTop(m, 0) = container;
  return PS_OK;
}
// Copies the contents of string or array `source` into `target` from
// `index` on (both checked to fit): logged under a save, paid for by the
// element or by the bytes.
static int32_t copyContents(PsMachine* m, const PsObject& source, const PsObject& target, int32_t index) {
  if (source.length == 0) return PS_OK;
  int32_t status = PS_OK;
  if (target.type == PS_STRING) {
    status = psSpendBytes(m, source.length);
    if (status == PS_OK) status = psNoteWrite(m, target, target.value.bytes + index, source.length);
    if (status == PS_OK) std::memmove(target.value.bytes + index, source.value.bytes, size_t(source.length));
  } else {
    int32_t size = int32_t(sizeof(PsObject)) * source.length;
    status = psSpendSteps(m, source.length);
    if (status == PS_OK) status = psNoteWrite(m, target, target.value.elements + index, size);
    if (status == PS_OK) std::memmove(target.value.elements + index, source.value.elements, size_t(size));
  }
  return status;
}
static int32_t opPutinterval(PsMachine* m) {
  int32_t index = 0;
  if (!psHave(m, 3) || !psGetInteger(*psTop(m, 1), &index)) return psError(m);
  PsObject target = *psTop(m, 2), source = *psTop(m, 0);
  if (target.type != source.type || (target.type != PS_STRING && target.type != PS_ARRAY) || index < 0 ||
      int64_t(index) + source.length > target.length)
    return psError(m);
  int32_t status = copyContents(m, source, target, index);
  if (status != PS_OK) return status;
  psPop(m, 3);
  return PS_OK;
}
static int32_t opAload(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_ARRAY) return psError(m);
  PsObject array = *psTop(m, 0);
  int32_t status = psSpendSteps(m, array.length);
  if (status != PS_OK) return status;
  psPop(m, 1);
  for (int32_t index = 0; index < array.length && status == PS_OK; index++) status = psPush(m, array.value.elements[index]);
  if (status != PS_OK) return status;
  return psPush(m, array);
}
static int32_t opAstore(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_ARRAY) return psError(m);
  PsObject array = *psTop(m, 0);
  if (array.length > m->operandCount - 1) return psError(m);
  int32_t status = psSpendSteps(m, array.length);
  if (status == PS_OK) status = psNoteWrite(m, array, array.value.elements, int32_t(sizeof(PsObject)) * array.length);
  if (status != PS_OK) return status;
  if (array.length > 0)
    std::memcpy(array.value.elements, m->operands + m->operandCount - 1 - array.length,
                sizeof(PsObject) * size_t(array.length));
  psPop(m, array.length + 1);
  return psPush(m, array);
}
static int32_t opCopy(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  if (psTop(m, 0)->type == PS_INTEGER) {
    int32_t n = psTop(m, 0)->value.integer;
    psPop(m, 1);
    return psCopyOperands(m, n);
  }
  if (!psHave(m, 2)) return psError(m);
  PsObject source = *psTop(m, 1), target = *psTop(m, 0);
  if (source.type != target.type) return psError(m);
  if (source.type == PS_DICTIONARY) {
    PsDictionary* from = source.value.dictionary;
    int32_t status = psSpendSteps(m, from->capacity);
    if (status != PS_OK) return status;
    for (int32_t index = 0; index < from->capacity; index++) {
      if (from->entries[index].key.type == PS_NULL) continue;
      int32_t status = psDictionaryPut(m, target.value.dictionary, from->entries[index].key, from->entries[index].value);
      if (status != PS_OK) return status;
    }
  } else if (source.type == PS_STRING || source.type == PS_ARRAY) {
    if (source.length > target.length) return psError(m);
    int32_t status = copyContents(m, source, target, 0);
    if (status != PS_OK) return status;
    target.length = source.length;
  } else {
    return psError(m);
  }
  psPop(m, 1);
  *psTop(m, 0) = target;
  return PS_OK;
}
static int32_t opForall(PsMachine* m) {
  if (!psHave(m, 2) || psTop(m, 0)->type != PS_ARRAY) return psError(m);
  PsObject container = *psTop(m, 1), body = *psTop(m, 0);
  int32_t status = PS_OK;
  psPop(m, 2);
  if (container.type == PS_ARRAY || container.type == PS_STRING) {
    for (int32_t index = 0; index < container.length && status == PS_OK; index++) {
      status = psStep(m);
      if (status == PS_OK) {
        status = psPush(m, container.type == PS_STRING ? psInteger(container.value.bytes[index])
                                                       : container.value.elements[index]);
      }
      if (status == PS_OK) status = psExecuteValue(m, body);
    }
  } else if (container.type == PS_DICTIONARY) {
    PsDictionary* dictionary = container.value.dictionary;
    for (int32_t index = 0; index < dictionary->capacity && status == PS_OK; index++) {
      status = psStep(m);  // every slot, free or not
      if (status != PS_OK) break;
      PsDictionaryEntry entry = dictionary->entries[index];
      if (entry.key.type == PS_NULL) continue;
      if (status == PS_OK) status = psPush(m, entry.key);
      if (status == PS_OK) status = psPush(m, entry.value);
      if (status == PS_OK) status = psExecuteValue(m, body);
    }
  } else {
    return psError(m);
  }
  return status == PS_EXIT ? int32_t(PS_OK) : status;
}
// search and anchorsearch: post match pre true, or string false.
static int32_t searchString(PsMachine* m, bool anchored) {
  if (!psHave(m, 2) || psTop(m, 0)->type != PS_STRING || psTop(m, 1)->type != PS_STRING) return psError(m);
  PsObject text = *psTop(m, 1), seek = *psTop(m, 0);
  int32_t found = -1;
  int32_t last = anchored ? 0 : text.length - seek.length;
  if (seek.length > text.length) last = -1;  // no place for it, anchored or not
  // Each place tried may compare the whole pattern: paid for as that many bytes.
  int32_t owed = 0;
  for (int32_t start = 0; start <= last && found < 0; start++) {
    owed += seek.length + 1;
    if (owed >= PS_BYTES_PER_STEP) {
      int32_t status = psSpendBytes(m, owed);
      if (status != PS_OK) return status;
      owed %= PS_BYTES_PER_STEP;
    }
    if (seek.length == 0 || std::memcmp(text.value.bytes + start, seek.value.bytes, size_t(seek.length)) == 0) found = start;
  }
  if (found < 0) {
    *psTop(m, 0) = psBoolean(false);
    *psTop(m, 1) = text;
    return PS_OK;
  }
  int32_t after = found + seek.length;
  // The parts share the text's storage, so they keep the save level it was made at.
  PsObject post = text, match = text, pre = text;
  post.value.bytes += after;
  post.length = text.length - after;
  match.value.bytes += found;
  match.length = seek.length;
  pre.length = found;
  psPop(m, 2);
  int32_t status = psPush(m, post);
  if (status == PS_OK) status = psPush(m, match);
  if (status == PS_OK && !anchored) status = psPush(m, pre);
  if (status == PS_OK) status = psPush(m, psBoolean(true));
  return status;
}
static int32_t opSearch(PsMachine* m) { return searchString(m, false); }
static int32_t opAnchorsearch(PsMachine* m) { return searchString(m, true); }

static int32_t opToken(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsObject source = *psTop(m, 0);
  PsObject token;
  bool found = false;
  int32_t status = PS_OK;
  if (source.type == PS_STRING) {
    PsStream stream;
    psStreamOverBytes(&stream, source.value.bytes, source.length);
    status = psScanToken(m, &stream, &token, &found);
    if (status != PS_OK) return status;
    psPop(m, 1);
    if (!found) return psPush(m, psBoolean(false));
    PsObject rest = source;
    rest.value.bytes += stream.position;
    rest.length = source.length - stream.position;
    status = psPush(m, rest);
  } else if (source.type == PS_FILE) {
    status = psScanToken(m, source.value.stream, &token, &found);
    if (status != PS_OK) return status;
    psPop(m, 1);
    if (!found) return psPush(m, psBoolean(false));
  } else {
    return psError(m);
  }
  if (status == PS_OK) status = psPush(m, token);
  if (status == PS_OK) status = psPush(m, psBoolean(true));
  return status;
}
static int32_t opPackedarray(PsMachine* m) {
  int32_t count = 0;
  if (!psHave(m, 1) || !psGetInteger(*psTop(m, 0), &count) || count < 0 || count > m->operandCount - 1)
    return psError(m);
  int32_t status = psSpendSteps(m, count);
  if (status != PS_OK) return status;
  PsObject* elements = psNewArray(m, count);
  if (elements == nullptr) return count > PS_ARRAY_LIMIT ? psError(m) : psAllocationStatus(m);
  if (count > 0) std::memcpy(elements, m->operands + m->operandCount - 1 - count, sizeof(PsObject) * size_t(count));
  psPop(m, count + 1);
  return psPush(m, psMadeNow(m, psArray(elements, count, false)));
}

const PsOperatorEntry PS_COMPOSITE_OPERATORS[] = {
    {"string", opString}, {"array", opArray}, {"]", opArrayEnd}, {"length", opLength}, {"get", opGet},
    {"put", opPut}, {"getinterval", opGetinterval}, {"putinterval", opPutinterval}, {"aload", opAload},
    {"astore", opAstore}, {"copy", opCopy}, {"forall", opForall}, {"search", opSearch},
    {"anchorsearch", opAnchorsearch}, {"token", opToken}, {"packedarray", opPackedarray},
};
const int32_t PS_COMPOSITE_OPERATOR_COUNT = int32_t(sizeof PS_COMPOSITE_OPERATORS / sizeof PS_COMPOSITE_OPERATORS[0]);
