// Buffered byte streams: the file as the program reads it (`currentfile`),
// every filter stacked on it, and strings read by `token`. A stream pulls
// its bytes from a ByteSource in blocks; the tokenizer and the reading
// operators take them from its buffer.
//
// A filter's stream charges every byte its filter delivers to the
// evaluation's account, and gives its memory back as soon as it can: when
// the filter reaches its end of data (or fails) its decoder is closed, and
// once its last byte has been taken its buffer goes back too (after the
// program's reading operators take it, or when the filter reading from it
// has ended and handed back what it read ahead). A fill reads on until the
// buffer is full or the filter ends, so that a filter whose reader takes
// exactly its data still sees its end.
#pragma once

#include <cstdint>

#include "psimage/byte_source.h"
#include "psimage/ps_budget.h"

struct PsMachine;

// Closes a filter's decoded source (the filter table's close entry).
typedef void (*PsFilterClose)(ByteSource* decoded);
// After a filter's end, copies the input it took beyond its data to `out`
// and answers how many bytes (the filter table's unused-input entry).
typedef int32_t (*PsFilterUnusedInput)(const ByteSource* decoded, unsigned char* out, int32_t capacity);

// The most input a filter hands back after its end.
constexpr int32_t PS_UNUSED_INPUT_LIMIT = 8192;
// A filter's buffer, taken from the account at its first read.
constexpr int32_t PS_FILTER_BUFFER_SIZE = 16384;

struct PsStream {
  ByteSource source;        // read: null for a stream over bytes in memory
  unsigned char* buffer;
  int32_t capacity;
  int32_t position;         // next byte to take
  int32_t available;        // bytes in the buffer
  int32_t status;           // 0 open, 1 at its end, negative: the read's error code
  PsFilterClose close;      // filters: closes `source`; null otherwise
  PsStream* below;          // filters: the stream they read from
  PsStream* nextOpened;     // every filter the evaluation opened, for closing
  const char* encoding;     // filters: the filter's name; the file: null
  int32_t closed;           // closefile was called: reads see the end
  int32_t readsAhead;       // filters: may hold input beyond their end of data, not yet handed back
  PsFilterUnusedInput unusedInput;  // filters that read ahead: hands that input back
  PsBudget* account;        // the evaluation's account (null for strings read by `token`)
  int32_t filter;           // a filter: its data and its memory are charged to `account`
  int32_t pendingStatus;    // a filter's failure met while filling ahead, kept for the next fill
  int64_t origin;           // bytes of the stream taken before the buffer's first (the file: its offset)
};

// Reads the next block into the buffer. Returns the bytes now available
// (above 0), 0 at the end, or a negative error code (kept in status).
int32_t psStreamFill(PsStream* stream);

// The next byte, or -1 at the end or after an error.
inline int32_t psStreamGet(PsStream* stream) {
  if (stream->position >= stream->available && psStreamFill(stream) <= 0) return -1;
  return stream->buffer[stream->position++];
}
// The next byte without taking it, or -1.
inline int32_t psStreamPeek(PsStream* stream) {
  if (stream->position >= stream->available && psStreamFill(stream) <= 0) return -1;
  return stream->buffer[stream->position];
}

// Puts `count` bytes back in front of what the stream has not delivered
// yet. Returns false when the buffer has no room for them.
bool psStreamPutBack(PsStream* stream, const unsigned char* bytes, int32_t count);

// Copies up to `count` bytes out of the stream in blocks. Returns the bytes
// copied (fewer at the end), or a negative error code when nothing could
// be read because of one.
int32_t psStreamRead(PsStream* stream, unsigned char* out, int32_t count);

// A ByteSource reading from a stream, for a filter stacked on it.
ByteSource psStreamAsSource(PsStream* stream);

// The stream a ByteSource made by psStreamAsSource reads from, else null.
// The evaluator's own filters take their input straight from that
// stream's buffer, so they stop exactly at their end-of-data marker and
// the program goes on right after it.
PsStream* psStreamBehind(const ByteSource* source);

// Gives a filter's buffer back when the filter has ended and all its bytes
// have been taken. The operators that read for the program call it after
// each read; a filter reading from the stream does not, since it may yet
// hand back input it read ahead, which goes into that buffer.
void psStreamReleaseIfDrained(PsStream* stream);
// Closes a stream (`closefile`): reads see the end from now on, and a
// filter gives its decoder's memory and its buffer back.
void psStreamClose(PsStream* stream);
// Gives a filter's memory back at the evaluation's end: its decoder (when
// still open) and its buffer.
void psStreamRelease(PsStream* stream);

// Sets up `stream` over `length` bytes in memory (a string for `token`).
void psStreamOverBytes(PsStream* stream, unsigned char* bytes, int32_t length);
