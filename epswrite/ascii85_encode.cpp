// ASCII85 encoding with line breaks. A line never starts with '%', so no
// line of the data reads as a comment to a tool that looks for them (a
// space goes first; the decoder skips white space).
#include "epswrite/ascii85_encode.h"

#include <cstring>

namespace {

// Room reserved for one group: a line end, a space and five characters.
constexpr int32_t GROUP_ROOM = 8;

// Puts the characters of one group (1 to 5 of them) at `room`, breaking
// the line first when they would pass its end. Returns the bytes used.
int32_t putGroup(Ascii85Encoder* encoder, char* room, const char* characters, int32_t count) {
  int32_t used = 0;
  if (encoder->column + count > ASCII85_LINE_LENGTH) {
    room[used++] = '\r';
    room[used++] = '\n';
    encoder->column = 0;
  }
  if (encoder->column == 0 && characters[0] == '%') {
    room[used++] = ' ';
    encoder->column++;
  }
  std::memcpy(room + used, characters, size_t(count));
  encoder->column += count;
  return used + count;
}

// The five characters of a complete group, or 'z' alone for four zero
// bytes; returns their count.
int32_t groupCharacters(const unsigned char* bytes, char* characters) {
  uint32_t value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  if (value == 0) {
    characters[0] = 'z';
    return 1;
  }
  for (int32_t k = 4; k >= 0; k--) {
    characters[k] = char('!' + value % 85);
    value /= 85;
  }
  return 5;
}

// Encodes one complete group into the sink.
void putWholeGroup(Ascii85Encoder* encoder, const unsigned char* bytes) {
  char characters[5];
  int32_t count = groupCharacters(bytes, characters);
  char* room = epsSinkReserve(encoder->sink, GROUP_ROOM);
  if (room != nullptr) epsSinkCommit(encoder->sink, putGroup(encoder, room, characters, count));
}

}  // namespace

void ascii85Begin(Ascii85Encoder* encoder, EpsSink* sink) {
  encoder->sink = sink;
  encoder->pendingCount = 0;
  encoder->column = 0;
}

// Whole groups straight from `bytes`; only a group split across calls
// goes through the pending bytes.
void ascii85Put(Ascii85Encoder* encoder, const unsigned char* bytes, int32_t count) {
  int32_t at = 0;
  while (encoder->pendingCount > 0 && at < count) {
    encoder->pending[encoder->pendingCount++] = bytes[at++];
    if (encoder->pendingCount == 4) {
      putWholeGroup(encoder, encoder->pending);
      encoder->pendingCount = 0;
    }
  }
  for (; at + 4 <= count; at += 4) putWholeGroup(encoder, bytes + at);
  while (at < count) encoder->pending[encoder->pendingCount++] = bytes[at++];
}

// A last group of n bytes is padded with zeros and written as its first
// n + 1 characters (never as 'z').
void ascii85End(Ascii85Encoder* encoder) {
  char* room;
  if (encoder->pendingCount > 0) {
    unsigned char padded[4] = {0, 0, 0, 0};
    char characters[5];
    std::memcpy(padded, encoder->pending, size_t(encoder->pendingCount));
    uint32_t value = (uint32_t(padded[0]) << 24) | (uint32_t(padded[1]) << 16) | (uint32_t(padded[2]) << 8) | padded[3];
    for (int32_t k = 4; k >= 0; k--) {
      characters[k] = char('!' + value % 85);
      value /= 85;
    }
    room = epsSinkReserve(encoder->sink, GROUP_ROOM);
    if (room != nullptr) epsSinkCommit(encoder->sink, putGroup(encoder, room, characters, encoder->pendingCount + 1));
    encoder->pendingCount = 0;
  }
  room = epsSinkReserve(encoder->sink, GROUP_ROOM);
  if (room != nullptr) epsSinkCommit(encoder->sink, putGroup(encoder, room, "~>", 2));
  epsSinkText(encoder->sink, "\r\n");
}
