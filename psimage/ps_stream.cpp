// Buffered byte streams over ByteSources and over bytes in memory.
#include "psimage/ps_stream.h"

#include <cstring>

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
