// Image data from procedures, files and strings, charged to the
// evaluation's account.
#include "psimage/image_data.h"

#include <cstring>

// Moves bytes from the source into out[*filled, count): all it can give,
// except that a procedure is called at most once (`oneCall`) when its
// latest string is used up. Returns a PsStatus.
static int32_t fillFromSource(PsMachine* machine, PsImageSource* source, unsigned char* out, int32_t count,
                              int32_t* filled, bool oneCall) {
  int32_t status = PS_OK;
  int32_t calls = 0;
  const PsObject& object = source->object;
  while (*filled < count && !source->ended && status == PS_OK) {
    if (object.type == PS_FILE) {
      if (*filled == 0) psNoteEncoding(machine, object.value.stream, false);
      int32_t got = psStreamRead(object.value.stream, out + *filled, count - *filled);
      // A filter that failed after some bytes (damaged data) fails the
      // image; only a clean end ends its data.
      if (got < 0) return psFail(machine, got);
      if (got < count - *filled && object.value.stream->status < 0) return psFail(machine, object.value.stream->status);
      if (got < count - *filled) source->ended = 1;
      *filled += got;
      psStreamReleaseIfDrained(object.value.stream);
    } else if (object.type == PS_STRING) {
      if (object.length == 0) {
        source->ended = 1;
      } else {
        int32_t chunk = object.length - source->stringPosition;
        if (chunk > count - *filled) chunk = count - *filled;
        std::memcpy(out + *filled, object.value.bytes + source->stringPosition, size_t(chunk));
        *filled += chunk;
        source->stringPosition = (source->stringPosition + chunk) % object.length;
      }
    } else if (source->pendingLength > 0) {
      int32_t chunk = source->pendingLength < count - *filled ? source->pendingLength : count - *filled;
      std::memcpy(out + *filled, source->pending, size_t(chunk));
      *filled += chunk;
      source->pending += chunk;
      source->pendingLength -= chunk;
    } else if (oneCall && calls > 0) {
      break;
    } else {
      // The procedure leaves a string; an empty one ends the data.
      int32_t depth = machine->operandCount;
      calls++;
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
  return status;
}

// Charges `count` bytes of image data from each of the sources to the
// account's data line. A file's bytes were charged as its filters
// delivered them (the file itself holds no more than its size); strings
// and procedures can hand out one string again and again.
static int32_t chargeImageData(PsMachine* machine, const PsImageSource* sources, int32_t sourceCount, int64_t count) {
  int64_t charged = 0;
  for (int32_t index = 0; index < sourceCount; index++) {
    if (sources[index].object.type != PS_FILE) charged += count;
  }
  return psBudgetChargeImageData(&machine->budget, charged) ? int32_t(PS_OK) : int32_t(PS_REFUSE);
}

int32_t psReadImageData(PsMachine* machine, PsImageSource* source, unsigned char* out, int32_t count, bool* complete) {
  int32_t filled = 0;
  int32_t status = chargeImageData(machine, source, 1, count);
  if (status != PS_OK) return status;
  status = fillFromSource(machine, source, out, count, &filled, false);
  *complete = filled == count;
  return status;
}

int32_t psReadImageRows(PsMachine* machine, PsImageSource* sources, int32_t sourceCount, unsigned char* const* out,
                        int32_t count, bool* complete) {
  if (sourceCount == 1) return psReadImageData(machine, &sources[0], out[0], count, complete);
  int32_t filled[PS_IMAGE_SOURCE_LIMIT] = {};
  int32_t status = chargeImageData(machine, sources, sourceCount, count);
  if (status != PS_OK) return status;
  bool wanting = true;
  *complete = false;
  while (wanting && status == PS_OK) {
    wanting = false;
    for (int32_t index = 0; index < sourceCount && status == PS_OK; index++) {
      if (filled[index] == count) continue;
      if (sources[index].ended) return status;  // *complete stays false
      status = fillFromSource(machine, &sources[index], out[index], count, &filled[index], true);
      if (filled[index] < count) wanting = true;
    }
  }
  *complete = status == PS_OK && !wanting;
  return status;
}
