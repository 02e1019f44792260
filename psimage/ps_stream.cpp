// Buffered byte streams over ByteSources and over bytes in memory.
#include "psimage/ps_stream.h"

#include <cstring>

#include "interface/codes.h"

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

// A filter's buffer goes back once the filter has ended and every byte in
// it has been taken.
static void releaseDrainedBuffer(PsStream* stream) {
  if (!stream->filter || stream->buffer == nullptr || stream->status != 1 || stream->position < stream->available)
    return;
  psBudgetFree(stream->buffer);
  stream->buffer = nullptr;
  stream->capacity = 0;
  stream->position = 0;
  stream->available = 0;
}

// Closes a filter's decoder, giving its memory back; reads see its end.
static void closeDecoder(PsStream* stream) {
  if (stream->close != nullptr) stream->close(&stream->source);
  stream->close = nullptr;
  stream->source.read = nullptr;
}

// A filter has answered its end or a failure: what it read ahead goes
// back below, its decoder is closed, and the filters below it that have
// ended and been read out give their buffers back as well.
static void endFilter(PsStream* stream, int32_t answer) {
  if (answer == 0) handBackUnusedInput(stream);
  closeDecoder(stream);
  for (PsStream* below = stream->below; below != nullptr && below->filter; below = below->below)
    releaseDrainedBuffer(below);
}

// After a read that delivered `count` bytes, reads on into the rest of a
// filter's buffer until it is full or the filter ends, so that the end is
// seen as soon as the data is in: a reader that takes exactly its data
// never asks again. A failure is kept for the next fill, after the bytes
// that came before it. Answers the bytes now in the buffer.
static int32_t fillAhead(PsStream* stream, int32_t count) {
  while (count < stream->capacity) {
    int32_t more = stream->source.read(stream->source.context, stream->buffer + count, stream->capacity - count);
    if (more > stream->capacity - count) more = stream->capacity - count;
    if (more <= 0) {
      if (more == 0) stream->status = 1;
      else stream->pendingStatus = more;
      endFilter(stream, more);
      break;
    }
    count += more;
  }
  return count;
}

int32_t psStreamFill(PsStream* stream) {
  int32_t count = 0;
  stream->origin += stream->available;
  stream->position = 0;
  stream->available = 0;
  if (stream->pendingStatus < 0) {
    stream->status = stream->pendingStatus;
    stream->pendingStatus = 0;
  }
  if (stream->status != 0 || stream->closed || stream->source.read == nullptr) {
    if (stream->status == 0) stream->status = 1;
    return stream->status < 0 ? stream->status : 0;
  }
  if (stream->buffer == nullptr) {
    stream->buffer = static_cast<unsigned char*>(psBudgetAllocate(stream->account, PS_FILTER_BUFFER_SIZE));
    if (stream->buffer == nullptr) {
      stream->status = ERR_NO_MEMORY;
      closeDecoder(stream);
      return stream->status;
    }
    stream->capacity = PS_FILTER_BUFFER_SIZE;
  }
  count = stream->source.read(stream->source.context, stream->buffer, stream->capacity);
  if (count > stream->capacity) count = stream->capacity;
  if (count > 0 && stream->filter) {
    count = fillAhead(stream, count);
    if (!psBudgetChargeImageData(stream->account, count)) {
      stream->status = ERR_FORMAT;  // the account's data is spent: the evaluation ends
      stream->pendingStatus = 0;
      closeDecoder(stream);
      return stream->status;
    }
  }
  if (count > 0) {
    stream->available = count;
  } else {
    stream->status = count < 0 ? count : 1;
    if (stream->filter) endFilter(stream, count);
    else if (count == 0) handBackUnusedInput(stream);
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

void psStreamReleaseIfDrained(PsStream* stream) { releaseDrainedBuffer(stream); }

void psStreamClose(PsStream* stream) {
  stream->closed = 1;
  stream->position = 0;
  stream->available = 0;
  if (stream->filter) psStreamRelease(stream);
}

void psStreamRelease(PsStream* stream) {
  if (!stream->filter) return;
  closeDecoder(stream);
  psBudgetFree(stream->buffer);
  stream->buffer = nullptr;
  stream->capacity = 0;
  stream->position = 0;
  stream->available = 0;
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
