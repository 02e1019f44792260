// Image data from procedures, files and strings, charged to the
// evaluation's account.
#include "psimage/image_data.h"

#include <cstring>

int32_t psReadImageData(PsMachine* machine, PsImageSource* source, unsigned char* out, int32_t count, bool* complete) {
  int32_t filled = 0;
  int32_t status = PS_OK;
  const PsObject& object = source->object;
  // A file's bytes were charged to the account's data as its filters
  // delivered them (the file itself holds no more than its size); strings
  // and procedures can hand out one string again and again.
  if (object.type != PS_FILE && !psBudgetChargeImageData(&machine->budget, count)) return PS_REFUSE;
  while (filled < count && !source->ended && status == PS_OK) {
    if (object.type == PS_FILE) {
      if (filled == 0) psNoteEncoding(machine, object.value.stream, false);
      int32_t got = psStreamRead(object.value.stream, out + filled, count - filled);
      if (got < 0) return psFail(machine, got);
      if (got < count - filled) source->ended = 1;
      filled += got;
      psStreamReleaseIfDrained(object.value.stream);
    } else if (object.type == PS_STRING) {
      if (object.length == 0) {
        source->ended = 1;
      } else {
        int32_t chunk = object.length - source->stringPosition;
        if (chunk > count - filled) chunk = count - filled;
        std::memcpy(out + filled, object.value.bytes + source->stringPosition, size_t(chunk));
        filled += chunk;
        source->stringPosition = (source->stringPosition + chunk) % object.length;
      }
    } else if (source->pendingLength > 0) {
      int32_t chunk = source->pendingLength < count - filled ? source->pendingLength : count - filled;
      std::memcpy(out + filled, source->pending, size_t(chunk));
      filled += chunk;
      source->pending += chunk;
      source->pendingLength -= chunk;
    } else {
      // The procedure leaves a string; an empty one ends the data.
      int32_t depth = machine->operandCount;
      status = psExecuteValue(machine, object);
      if (status != PS_OK) break;
      if (machine->operandCount <= depth - 1 || machine->operandCount < 1 || psTop(machine, 0)->type != PS_STRING) {
        status = psError(machine);
        break;
      }
      PsObject text = *psTop(machine, 0);
      psPop(machine, 1);
      if (text.length == 0) source->ended = 1;
      source->pending = text.value.bytes;
      source->pendingLength = text.length;
    }
  }
  *complete = filled == count;
  return status;
}
