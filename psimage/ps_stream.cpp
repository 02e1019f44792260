// Buffered byte streams over ByteSources and over bytes in memory.
#include "psimage/ps_stream.h"

#include <cstring>

// A filter that read ahead puts what it took beyond its data back in
// front of the stream below, so the program goes on right after the data.
static void handBackUnusedInput(PsStream* stream) {
  unsigned char unused[PS_UNUSED_INPUT_LIMIT];
  if (stream->unusedInput == nullptr || stream->below == nullptr) return;
  int32_t count = stream->unusedInput(&stream->source, unused, PS_UNUSED_INPUT_LIMIT);
  if (count >= 0 && count <= PS_UNUSED_INPUT_LIMIT && psStreamPutBack(stream->below, unused, count))
    stream->readsAhead = 0;
  stream->unusedInput = nullptr;
}

bool psStreamPutBack(PsStream* stream, const unsigned char* bytes, int32_t count) {
  if (count == 0) return true;
  // Usually they are the bytes just taken from this buffer.
  if (stream->position >= count && std::memcmp(stream->buffer + stream->position - count, bytes, size_t(count)) == 0) {
    stream->position -= count;
    return true;
  }
  int32_t remaining = stream->available - stream->position;
  if (stream->buffer == nullptr || remaining + count > stream->capacity) return false;
  std::memmove(stream->buffer + count, stream->buffer + stream->position, size_t(remaining));
  std::memcpy(stream->buffer, bytes, size_t(count));
  stream->position = 0;
  stream->available = count + remaining;
  if (stream->status == 1) stream->status = 0;
  return true;
}

int32_t psStreamFill(PsStream* stream) {
  int32_t count = 0;
  stream->position = 0;
  stream->available = 0;
  if (stream->status != 0 || stream->closed || stream->source.read == nullptr) {
    if (stream->status == 0) stream->status = 1;
    return stream->status < 0 ? stream->status : 0;
  }
  count = stream->source.read(stream->source.context, stream->buffer, stream->capacity);
  if (count > stream->capacity) count = stream->capacity;
  if (count > 0) {
    stream->available = count;
  } else {
    stream->status = count < 0 ? count : 1;
    if (count == 0) handBackUnusedInput(stream);
  }
  return count;
}

int32_t psStreamRead(PsStream* stream, unsigned char* out, int32_t count) {
  int32_t copied = 0;
  while (copied < count) {
    if (stream->position >= stream->available) {
      int32_t filled = psStreamFill(stream);
      if (filled <= 0) {
        if (filled < 0 && copied == 0) return filled;
        break;
      }
    }
    int32_t chunk = stream->available - stream->position;
    if (chunk > count - copied) chunk = count - copied;
    std::memcpy(out + copied, stream->buffer + stream->position, size_t(chunk));
    stream->position += chunk;
    copied += chunk;
  }
  return copied;
}

static int32_t readFromStream(void* context, unsigned char* out, int32_t capacity) {
  return psStreamRead(static_cast<PsStream*>(context), out, capacity);
}

ByteSource psStreamAsSource(PsStream* stream) {
  ByteSource source = {readFromStream, stream};
  return source;
}

PsStream* psStreamBehind(const ByteSource* source) {
  return source->read == readFromStream ? static_cast<PsStream*>(source->context) : nullptr;
}

void psStreamOverBytes(PsStream* stream, unsigned char* bytes, int32_t length) {
  std::memset(stream, 0, sizeof *stream);
  stream->buffer = bytes;
  stream->capacity = length;
  stream->available = length;
}
