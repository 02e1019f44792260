// ASCIIHexDecode, ASCII85Decode, RunLengthDecode and SubFileDecode. Each
// keeps its state in one kernel block, pulls its input from the source
// below in blocks of FILTER_INPUT_SIZE, and stops with ERR_FORMAT at data
// that breaks its encoding or goes past the output budget.
#include "psimage/ascii_filters.h"

#include <cstring>

#include "interface/codes.h"
#include "kernel/kernel_services.h"
#include "psimage/ps_stream.h"
#include "hex/characters.h"
#include "hex/hex_decode.h"

constexpr int32_t FILTER_INPUT_SIZE = 4096;
constexpr int32_t SUBFILE_STRING_LIMIT = 256;

// The input of these filters: straight from the buffer of the stream
// below when there is one (so that each stops exactly at its end-of-data
// mark and the program goes on right after it), else in blocks from the
// source below. Its own name: the compressing filters' FilterInput is
// another record, and both are linked into one library.
struct StreamInput {
  ByteSource below;
  PsStream* stream;  // the stream behind `below`, read byte by byte from its buffer
  unsigned char bytes[FILTER_INPUT_SIZE];
  int32_t position;
  int32_t available;
  int32_t ended;  // the source below has ended (or failed: error holds its code)
  int32_t error;
};

// The next input byte, -1 at the end, -2 after a read error.
static int32_t nextInput(StreamInput* input) {
  if (input->stream != nullptr) {
    int32_t byte = psStreamGet(input->stream);
    if (byte < 0 && input->stream->status < 0) {
      input->error = input->stream->status;
      return -2;
    }
    return byte;
  }
  if (input->position >= input->available) {
    if (input->ended) return input->error < 0 ? -2 : -1;
    int32_t count = input->below.read(input->below.context, input->bytes, FILTER_INPUT_SIZE);
    input->position = 0;
    input->available = count > 0 ? (count > FILTER_INPUT_SIZE ? FILTER_INPUT_SIZE : count) : 0;
    if (count <= 0) {
      input->ended = 1;
      input->error = count;
      return count < 0 ? -2 : -1;
    }
  }
  return input->bytes[input->position++];
}

// ---- ASCIIHexDecode ---------------------------------------------------------

struct HexState {
  StreamInput input;
  int64_t outputLeft;
  int32_t finished;  // 1 after '>', -code after an error
};

// Bytes a run of hexadecimal data may hold without the careful path's
// attention: digits and white space. '>', the end of the input and any
// other byte end a run.
struct HexRunTable {
  unsigned char inRun[256];
};
static constexpr HexRunTable makeHexRunTable() {
  HexRunTable table{};
  for (int byte = 0; byte < 256; byte++) {
    bool digit = CHARACTERS.hexValue[byte] != HEX_NOT_A_DIGIT;
    table.inRun[byte] = digit || CHARACTERS.whiteSpace[byte] ? 1 : 0;
  }
  return table;
}
static constexpr HexRunTable HEX_RUN = makeHexRunTable();

// Decodes the run of digits and white space at the front of the stream's
// buffer with the block decoder, at most enough of it to fill `capacity`
// bytes. Returns the bytes produced; a digit left without its partner is
// put in *high for the careful path.
static int32_t hexRun(PsStream* stream, unsigned char* out, int32_t capacity, int32_t* high) {
  const unsigned char* start = stream->buffer + stream->position;
  const unsigned char* end = stream->buffer + stream->available;
  // Two digits a byte and some white space: four input bytes an output
  // byte bound the run looked at, so a small read does not scan a block.
  if (end - start > 4 * int64_t(capacity) + 16) end = start + 4 * int64_t(capacity) + 16;
  const unsigned char* stop = start;
  // Four bytes a test while all of them belong to the run.
  while (end - stop >= 4 &&
         (HEX_RUN.inRun[stop[0]] & HEX_RUN.inRun[stop[1]] & HEX_RUN.inRun[stop[2]] & HEX_RUN.inRun[stop[3]]) != 0)
    stop += 4;
  while (stop < end && HEX_RUN.inRun[*stop]) stop++;
  if (stop == start) return 0;
  int32_t pendingDigit = HEX_NO_PENDING_DIGIT;
  HexDecodeProgress progress = hexDecode(start, int32_t(stop - start), out, capacity, &pendingDigit);
  stream->position += progress.consumed;
  *high = pendingDigit;
  return progress.produced;
}

static int32_t hexRead(void* context, unsigned char* out, int32_t capacity) {
  HexState* state = static_cast<HexState*>(context);
  int32_t produced = 0;
  int32_t high = -1;
  while (produced < capacity && state->finished == 0) {
    PsStream* stream = state->input.stream;
    if (high < 0 && stream != nullptr && stream->available - stream->position >= 2) {
      int32_t got = hexRun(stream, out + produced, capacity - produced, &high);
      if (got > 0 || high >= 0) {
        produced += got;
        continue;
      }
    }
    int32_t byte = nextInput(&state->input);
    int32_t digit = hexDigitValue(byte);
    if (byte == -2) {
      state->finished = state->input.error < 0 ? state->input.error : ERR_FILE_READ;
    } else if (byte == -1 || byte == '>') {
      if (high >= 0) out[produced++] = (unsigned char)(high << 4);
      high = -1;
      state->finished = 1;
    } else if (digit >= 0) {
      if (high < 0) {
        high = digit;
      } else {
        out[produced++] = (unsigned char)((high << 4) | digit);
        high = -1;
      }
    } else if (!isWhiteSpace(byte)) {
      state->finished = ERR_FORMAT;
    }
    // A digit pair never straddles two reads: the high half waits here.
    if (produced == capacity - 1 && high >= 0 && state->finished == 0) {
      int32_t next = 0;
      do next = nextInput(&state->input); while (next >= 0 && isWhiteSpace(next));
      int32_t low = hexDigitValue(next);
      if (low >= 0) {
        out[produced++] = (unsigned char)((high << 4) | low);
      } else {
        out[produced++] = (unsigned char)(high << 4);
        state->finished = next == '>' || next == -1 ? 1 : next == -2 ? ERR_FILE_READ : ERR_FORMAT;
      }
      high = -1;
    }
  }
  if (produced > state->outputLeft) return ERR_FORMAT;
  state->outputLeft -= produced;
  if (produced > 0) return produced;
  return state->finished < 0 ? state->finished : 0;
}

// The state is charged to the account of the stream below (none for
// other sources) and given back when the filter closes.
static int32_t openState(const ByteSource* below, int32_t size, void** state) {
  PsStream* stream = psStreamBehind(below);
  *state = psBudgetAllocate(stream != nullptr ? stream->account : nullptr, size);
  if (*state == nullptr) return ERR_NO_MEMORY;
  std::memset(*state, 0, size_t(size));
  static_cast<StreamInput*>(*state)->below = *below;  // every state starts with its input
  static_cast<StreamInput*>(*state)->stream = stream;
  return RES_SUCCESS;
}

int32_t asciiHexDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded) {
  void* memory = nullptr;
  int32_t result = openState(below, int32_t(sizeof(HexState)), &memory);
  if (result != RES_SUCCESS) return result;
  HexState* state = static_cast<HexState*>(memory);
  state->outputLeft = parameters->outputBudget;
  decoded->read = hexRead;
  decoded->context = state;
  return RES_SUCCESS;
}
void asciiHexDecodeClose(ByteSource* decoded) {
  psBudgetFree(decoded->context);
  decoded->context = nullptr;
}

// ---- ASCII85Decode -----------------------------------------------------------

struct Ascii85State {
  StreamInput input;
  int64_t outputLeft;
  int32_t finished;
  unsigned char pending[4];  // decoded bytes of a group not yet delivered
  int32_t pendingCount;
  int32_t pendingPosition;
  int32_t started;  // a group has begun: "<~" is no longer its opening
};

// Decodes the next group into `pending`. Returns false at the end or on an error.
static bool nextGroup(Ascii85State* state) {
  uint32_t group = 0;
  int32_t count = 0;
  int32_t carried = -3;  // the byte read after a '<' that did not open the data, still to be taken
  while (state->finished == 0) {
    int32_t byte = carried != -3 ? carried : nextInput(&state->input);
    carried = -3;
    if (byte == -2) {
      state->finished = state->input.error < 0 ? state->input.error : ERR_FILE_READ;
    } else if (byte == -1 || byte == '~') {
      if (byte == '~') {
        int32_t next = nextInput(&state->input);
        if (next != '>' && next != -1) state->finished = ERR_FORMAT;
      }
      if (state->finished == 0) {
        // The final group, as Ghostscript reads it: a lone digit cannot
        // make a byte and is an error (Ghostscript: ioerror), never
        // dropped; a short group is padded with 'u' and, unlike a whole
        // group, is not checked against 32 bits: one that overflows wraps
        // modulo 2^32 ("uuu~>" gives 08 78 in both).
        if (count == 1) {
          state->finished = ERR_FORMAT;
        } else if (count > 1) {
          for (int32_t pad = count; pad < 5; pad++) group = group * 85 + 84;
          for (int32_t index = 0; index < count - 1; index++)
            state->pending[index] = (unsigned char)(group >> (24 - 8 * index));
          state->pendingCount = count - 1;
          state->pendingPosition = 0;
          state->finished = 1;
          return true;
        } else {
          state->finished = 1;
        }
      }
    } else if (isWhiteSpace(byte)) {
      continue;
    } else if (byte == '<' && count == 0 && !state->started) {
      // A "<~" before the data, as ASCII85 strings begin, is taken as such;
      // a '<' followed by anything else is the data's first digit.
      int32_t next = nextInput(&state->input);
      if (next != '~') {
        state->started = 1;
        group = uint32_t('<' - '!');
        count = 1;
        carried = next;
      }
    } else if (byte == 'z' && count == 0) {
      state->started = 1;
      std::memset(state->pending, 0, 4);
      state->pendingCount = 4;
      state->pendingPosition = 0;
      return true;
    } else if (byte < '!' || byte > 'u') {
      state->finished = ERR_FORMAT;
    } else {
      state->started = 1;
      uint64_t next = uint64_t(group) * 85 + uint64_t(byte - '!');
      if (next > 0xFFFFFFFFull) {
        state->finished = ERR_FORMAT;
      } else {
        group = uint32_t(next);
        if (++count == 5) {
          for (int32_t index = 0; index < 4; index++) state->pending[index] = (unsigned char)(group >> (24 - 8 * index));
          state->pendingCount = 4;
          state->pendingPosition = 0;
          return true;
        }
      }
    }
  }
  return false;
}

// What each input byte is to the fast path: a digit's value (0 to 84),
// white space, 'z', or anything else (the careful path's business).
constexpr unsigned char A85_WHITE = 0x80;
constexpr unsigned char A85_ZEROS = 0x81;
constexpr unsigned char A85_OTHER = 0xFF;
struct Ascii85ClassTable {
  uint32_t of[256];  // words, not bytes: i386 then needs no widening a look-up
};
static constexpr Ascii85ClassTable makeAscii85ClassTable() {
  Ascii85ClassTable table{};
  for (int byte = 0; byte < 256; byte++) {
    table.of[byte] = byte >= '!' && byte <= 'u'    ? uint32_t(byte - '!')
                     : CHARACTERS.whiteSpace[byte] ? A85_WHITE
                     : byte == 'z'                 ? A85_ZEROS
                                                   : A85_OTHER;
  }
  return table;
}
static constexpr Ascii85ClassTable A85_CLASS = makeAscii85ClassTable();

// The largest four-digit prefix whose group surely fits 32 bits with any
// fifth digit is one below this (85 times it is exactly 0xFFFFFFFF).
constexpr uint32_t A85_PREFIX_LIMIT = 0xFFFFFFFFu / 85u;

// The group's 4 bytes, most significant first, in one store.
static void putGroup(unsigned char* out, uint32_t group) {
  unsigned char bytes[4] = {(unsigned char)(group >> 24), (unsigned char)(group >> 16), (unsigned char)(group >> 8),
                            (unsigned char)group};
  std::memcpy(out, bytes, sizeof bytes);
}

// One group with white space in or before it, or a 'z', from *in on: puts
// its 4 bytes at `out`, moves *in past it and answers true; answers false,
// with *in unmoved, for anything else.
static bool gatherGroup(const unsigned char** in, const unsigned char* end, unsigned char* out) {
  const unsigned char* next = *in;
  uint32_t high = 0;
  int32_t count = 0;
  bool whole = false;
  while (next < end) {
    uint32_t kind = A85_CLASS.of[*next];
    if (kind == A85_WHITE) {
      next++;
    } else if (kind == A85_ZEROS && count == 0) {
      next++;
      std::memset(out, 0, 4);
      whole = true;
      break;
    } else if (kind >= 0x80u) {
      break;
    } else if (count < 4) {
      high = high * 85 + kind;
      count++;
      next++;
    } else {
      // The fifth digit. Below the limit the group cannot pass 32 bits;
      // at or above it the careful path decides.
      next++;
      if (high < A85_PREFIX_LIMIT) {
        putGroup(out, high * 85 + kind);
        whole = true;
      }
      break;
    }
  }
  if (whole) *in = next;
  return whole;
}

// Decodes whole groups from buffer[*position, available) into `out` while
// 4 bytes fit in `capacity`: five digits with any white space among them,
// or a 'z'. Stops at the start of a group that is anything else (the end
// marker, a bad byte, a group that would not fit 32 bits or runs past the
// buffer), which is left to the careful path, and answers the bytes
// written. The position is kept in a local meanwhile: the bytes stored
// could be the stream's for all the compiler knows, and each one would
// reload it.
static int32_t ascii85PlainGroups(const unsigned char* buffer, int32_t* position, int32_t available, unsigned char* out,
                                  int32_t capacity) {
  const unsigned char* in = buffer + *position;
  const unsigned char* const end = buffer + available;
  unsigned char* put = out;
  unsigned char* const lastPut = out + capacity - 4;
  while (put <= lastPut) {
    // As many groups as both the input and `out` surely hold: one test a
    // group for both ends.
    int32_t room = int32_t(lastPut - put) / 4 + 1;
    int32_t groups = int32_t(end - in) / 5;
    const unsigned char* const stop = in + 5 * (groups < room ? groups : room);
    while (in < stop) {
      // Five digits in a row, the usual case: any byte of another kind
      // sets the top bit of `kinds`. Four digits fit 32 bits (85^4 < 2^27),
      // and so do four of any kind.
      uint32_t kind = A85_CLASS.of[in[0]];
      uint32_t kinds = kind, high = kind;
      kind = A85_CLASS.of[in[1]];
      kinds |= kind;
      high = high * 85 + kind;
      kind = A85_CLASS.of[in[2]];
      kinds |= kind;
      high = high * 85 + kind;
      kind = A85_CLASS.of[in[3]];
      kinds |= kind;
      high = high * 85 + kind;
      kind = A85_CLASS.of[in[4]];
      kinds |= kind;
      if (kinds >= 0x80u || high >= A85_PREFIX_LIMIT) break;
      putGroup(put, high * 85 + kind);
      put += 4;
      in += 5;
    }
    if (put > lastPut) break;
    // White space between groups (line ends, mostly) is passed over here,
    // and the groups after it go on above.
    if (in < end && A85_CLASS.of[*in] == A85_WHITE) {
      do in++;
      while (in < end && A85_CLASS.of[*in] == A85_WHITE);
      continue;
    }
    if (!gatherGroup(&in, end, put)) break;
    put += 4;
  }
  *position = int32_t(in - buffer);
  return int32_t(put - out);
}

static int32_t ascii85Read(void* context, unsigned char* out, int32_t capacity) {
  Ascii85State* state = static_cast<Ascii85State*>(context);
  int32_t produced = 0;
  while (produced < capacity) {
    // Whole plain groups straight from the buffer the input is in, the
    // stream's or our own; anything else (the end, a bad byte, a group
    // across the buffer's end) takes the careful path below.
    if (state->finished == 0 && state->pendingPosition >= state->pendingCount && capacity - produced >= 4) {
      PsStream* stream = state->input.stream;
      int32_t got = stream != nullptr
                        ? ascii85PlainGroups(stream->buffer, &stream->position, stream->available, out + produced,
                                             capacity - produced)
                        : ascii85PlainGroups(state->input.bytes, &state->input.position, state->input.available,
                                             out + produced, capacity - produced);
      if (got > 0) state->started = 1;
      produced += got;
    }
    if (produced >= capacity) break;
    if (state->pendingPosition >= state->pendingCount && !nextGroup(state)) break;
    while (produced < capacity && state->pendingPosition < state->pendingCount)
      out[produced++] = state->pending[state->pendingPosition++];
  }
  if (produced > state->outputLeft) return ERR_FORMAT;
  state->outputLeft -= produced;
  if (produced > 0) return produced;
  return state->finished < 0 ? state->finished : 0;
}

int32_t ascii85DecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded) {
  void* memory = nullptr;
  int32_t result = openState(below, int32_t(sizeof(Ascii85State)), &memory);
  if (result != RES_SUCCESS) return result;
  Ascii85State* state = static_cast<Ascii85State*>(memory);
  state->outputLeft = parameters->outputBudget;
  decoded->read = ascii85Read;
  decoded->context = state;
  return RES_SUCCESS;
}
void ascii85DecodeClose(ByteSource* decoded) { asciiHexDecodeClose(decoded); }

// ---- RunLengthDecode ---------------------------------------------------------

struct RunLengthState {
  StreamInput input;
  int64_t outputLeft;
  int32_t finished;
  int32_t literalLeft;  // bytes still to copy from the input
  int32_t repeatLeft;   // times `repeatByte` is still to be delivered
  unsigned char repeatByte;
};

// Makes input bytes available as one block, the stream's buffer or our
// own, refilling it when it is used up. Returns the bytes at hand, 0 at
// the end, -2 after a read error; *bytes is the block and *position the
// index of the next byte, which the caller advances past what it takes.
static int32_t inputAtHand(StreamInput* input, const unsigned char** bytes, int32_t** position) {
  if (input->stream != nullptr) {
    PsStream* stream = input->stream;
    if (stream->position >= stream->available && psStreamFill(stream) <= 0) {
      if (stream->status < 0) {
        input->error = stream->status;
        return -2;
      }
      return 0;
    }
    *bytes = stream->buffer;
    *position = &stream->position;
    return stream->available - stream->position;
  }
  if (input->position >= input->available) {
    int32_t byte = nextInput(input);  // refills the block, or says why not
    if (byte < 0) return byte;
    input->position--;
  }
  *bytes = input->bytes;
  *position = &input->position;
  return input->available - input->position;
}

// Decodes whole runs straight from the input block while each run, with
// its length byte, is in the block and its bytes fit in `out`: a copy or
// a fill a run. Short runs, the costly ones, move 8 bytes in fixed-size
// moves whatever their length when 8 output bytes (and for a literal run
// 9 input bytes) are surely at hand; the positions move by the run's
// length. Stops at anything else (a run across the block's end or past
// `out`, the end-of-data byte 128), which the careful path takes.
// Returns the bytes written.
static int32_t runLengthBlock(const unsigned char* bytes, int32_t* position, int32_t available, unsigned char* out,
                              int32_t capacity) {
  int32_t at = *position;
  int32_t produced = 0;
  while (available - at >= 2) {
    int32_t length = bytes[at];
    bool roomy = capacity - produced >= 8;
    if (length < 8 && roomy && available - at >= 9) {
      std::memcpy(out + produced, bytes + at + 1, 8);
      at += length + 2;
      produced += length + 1;
    } else if (length >= 249 && roomy) {
      std::memset(out + produced, bytes[at + 1], 8);
      at += 2;
      produced += 257 - length;
    } else if (length < 128) {
      length++;
      if (available - at - 1 < length || capacity - produced < length) break;
      std::memcpy(out + produced, bytes + at + 1, size_t(length));
      at += 1 + length;
      produced += length;
    } else if (length > 128) {
      length = 257 - length;
      if (capacity - produced < length) break;
      std::memset(out + produced, bytes[at + 1], size_t(length));
      at += 2;
      produced += length;
    } else {
      break;
    }
  }
  *position = at;
  return produced;
}

static int32_t runLengthRead(void* context, unsigned char* out, int32_t capacity) {
  RunLengthState* state = static_cast<RunLengthState*>(context);
  int32_t produced = 0;
  while (produced < capacity && (state->finished == 0 || state->literalLeft > 0 || state->repeatLeft > 0)) {
    if (state->repeatLeft > 0) {
      int32_t chunk = state->repeatLeft < capacity - produced ? state->repeatLeft : capacity - produced;
      std::memset(out + produced, state->repeatByte, size_t(chunk));
      produced += chunk;
      state->repeatLeft -= chunk;
      continue;
    }
    const unsigned char* bytes = nullptr;
    int32_t* position = nullptr;
    int32_t atHand = inputAtHand(&state->input, &bytes, &position);
    if (atHand <= 0) {
      state->finished = atHand == -2 ? (state->input.error < 0 ? state->input.error : ERR_FILE_READ) : 1;
      state->literalLeft = 0;
      continue;
    }
    if (state->literalLeft > 0) {
      // The rest of a literal run that crossed a block or a read.
      int32_t chunk = state->literalLeft;
      if (chunk > atHand) chunk = atHand;
      if (chunk > capacity - produced) chunk = capacity - produced;
      std::memcpy(out + produced, bytes + *position, size_t(chunk));
      *position += chunk;
      produced += chunk;
      state->literalLeft -= chunk;
      continue;
    }
    int32_t got = runLengthBlock(bytes, position, *position + atHand, out + produced, capacity - produced);
    if (got > 0) {
      produced += got;
      continue;
    }
    // One run the block path left: its length byte here, its bytes above.
    int32_t byte = bytes[(*position)++];
    if (byte < 128) {
      state->literalLeft = byte + 1;
    } else if (byte > 128) {
      int32_t repeated = nextInput(&state->input);
      if (repeated < 0) {
        state->finished = repeated == -2 ? ERR_FILE_READ : 1;
      } else {
        state->repeatByte = (unsigned char)repeated;
        state->repeatLeft = 257 - byte;
      }
    } else {
      state->finished = 1;  // 128: end of data
    }
  }
  if (produced > state->outputLeft) return ERR_FORMAT;
  state->outputLeft -= produced;
  if (produced > 0) return produced;
  return state->finished < 0 ? state->finished : 0;
}

int32_t runLengthDecodeOpen(const ByteSource* below, const FilterParameters* parameters, ByteSource* decoded) {
  void* memory = nullptr;
  int32_t result = openState(below, int32_t(sizeof(RunLengthState)), &memory);
  if (result != RES_SUCCESS) return result;
  RunLengthState* state = static_cast<RunLengthState*>(memory);
  state->outputLeft = parameters->outputBudget;
  decoded->read = runLengthRead;
  decoded->context = state;
  return RES_SUCCESS;
}
void runLengthDecodeClose(ByteSource* decoded) { asciiHexDecodeClose(decoded); }

// ---- SubFileDecode -------------------------------------------------------------

struct SubFileState {
  StreamInput input;
  int32_t countLeft;      // bytes (no end string) or occurrences still to pass
  int32_t unlimited;      // no count: up to the end string or the source's end
  unsigned char endString[SUBFILE_STRING_LIMIT];
  int32_t endLength;
  unsigned char held[SUBFILE_STRING_LIMIT];  // a possible start of the end string
  int32_t heldCount;
  int32_t flushing;  // held bytes to deliver as data before anything else
  int32_t finished;
};

// Passes out held bytes that turned out to be data, oldest first, while
// `out` has room; `count` of them at most.
static int32_t giveHeld(SubFileState* state, unsigned char* out, int32_t capacity, int32_t count) {
  int32_t given = count < capacity ? count : capacity;
  if (given > state->heldCount) given = state->heldCount;
  std::memcpy(out, state->held, size_t(given));
  std::memmove(state->held, state->held + given, size_t(state->heldCount - given));
  state->heldCount -= given;
  return given;
}

// SubFileDecode without an end string: `countLeft` bytes, or everything up
// to the source's end when there is no count.
static int32_t subFileReadCount(SubFileState* state, unsigned char* out, int32_t capacity) {
  int32_t produced = 0;
  PsStream* stream = state->input.stream;
  while (produced < capacity && state->finished == 0) {
    if (!state->unlimited && state->countLeft <= 0) {
      state->finished = 1;
      break;
    }
    // Straight from the stream's buffer, as many bytes as the count allows.
    if (stream != nullptr && stream->position < stream->available) {
      int32_t chunk = stream->available - stream->position;
      if (chunk > capacity - produced) chunk = capacity - produced;
      if (!state->unlimited && chunk > state->countLeft) chunk = state->countLeft;
      std::memcpy(out + produced, stream->buffer + stream->position, size_t(chunk));
      stream->position += chunk;
      produced += chunk;
      state->countLeft -= chunk;
      continue;
    }
    int32_t byte = nextInput(&state->input);
    if (byte < 0) {
      state->finished = byte == -2 ? ERR_FILE_READ : 1;
    } else {
      out[produced++] = (unsigned char)byte;
      state->countLeft--;
    }
  }
  return produced;
}

// SubFileDecode with an end string. With a count of 0 the data ends just
// before the first occurrence of the end string, which is taken from the
// source but not delivered; with a count n > 0 it ends right after the
// n-th occurrence, which is delivered as data (as the language defines
// EODCount, and as Ghostscript reads it).
static int32_t subFileReadEndString(SubFileState* state, unsigned char* out, int32_t capacity) {
  int32_t produced = 0;
  PsStream* stream = state->input.stream;
  while (produced < capacity && (state->finished == 0 || state->flushing > 0)) {
    // Held bytes that turned out to be data (a passed occurrence, or the
    // source's end) go out first.
    if (state->flushing > 0) {
      int32_t given = giveHeld(state, out + produced, capacity - produced, state->flushing);
      produced += given;
      state->flushing -= given;
      continue;
    }
    // Nothing held: every byte before the next one that could start the
    // end string is data, copied straight from the stream's buffer.
    if (state->heldCount == 0 && stream != nullptr && stream->position < stream->available) {
      const unsigned char* start = stream->buffer + stream->position;
      int32_t chunk = stream->available - stream->position;
      if (chunk > capacity - produced) chunk = capacity - produced;
      const void* hit = std::memchr(start, state->endString[0], size_t(chunk));
      int32_t plain = hit != nullptr ? int32_t(static_cast<const unsigned char*>(hit) - start) : chunk;
      if (plain > 0) {
        std::memcpy(out + produced, start, size_t(plain));
        stream->position += plain;
        produced += plain;
        continue;
      }
    }
    int32_t byte = nextInput(&state->input);
    if (byte < 0) {
      state->flushing = state->heldCount;
      state->finished = byte == -2 ? ERR_FILE_READ : 1;
      continue;
    }
    state->held[state->heldCount++] = (unsigned char)byte;
    // Give out bytes until what is held is a prefix of the end string.
    while (state->heldCount > 0 && std::memcmp(state->held, state->endString, size_t(state->heldCount)) != 0 &&
           produced < capacity) {
      out[produced++] = state->held[0];
      std::memmove(state->held, state->held + 1, size_t(state->heldCount - 1));
      state->heldCount--;
    }
    if (state->heldCount == state->endLength) {
      if (state->countLeft > 0) {
        // An occurrence the count passes through: it is data, and the
        // count's last one ends the data after it.
        state->flushing = state->heldCount;
        if (--state->countLeft == 0) state->finished = 1;
      } else {
        state->heldCount = 0;
        state->finished = 1;
      }
    }
    if (state->flushing == 0 && state->heldCount > 0 &&
        std::memcmp(state->held, state->endString, size_t(state->heldCount)) != 0)
      break;
  }
  return produced;
}

static int32_t subFileRead(void* context, unsigned char* out, int32_t capacity) {
  SubFileState* state = static_cast<SubFileState*>(context);
  int32_t produced =
      state->endLength == 0 ? subFileReadCount(state, out, capacity) : subFileReadEndString(state, out, capacity);
  if (produced > 0) return produced;
  return state->finished < 0 ? state->finished : 0;
}

int32_t subFileDecodeOpen(const ByteSource* below, int32_t count, const unsigned char* endString,
                          int32_t endStringLength, ByteSource* decoded) {
  void* memory = nullptr;
  if (endStringLength < 0 || endStringLength > SUBFILE_STRING_LIMIT || count < 0) return ERR_FORMAT;
  int32_t result = openState(below, int32_t(sizeof(SubFileState)), &memory);
  if (result != RES_SUCCESS) return result;
  SubFileState* state = static_cast<SubFileState*>(memory);
  state->endLength = endStringLength;
  if (endStringLength > 0) std::memcpy(state->endString, endString, size_t(endStringLength));
  // With an end string the count is the number of occurrences passed
  // through as data, the last of them ending it.
  state->countLeft = count;
  state->unlimited = endStringLength == 0 && count == 0;
  decoded->read = subFileRead;
  decoded->context = state;
  return RES_SUCCESS;
}
void subFileDecodeClose(ByteSource* decoded) { asciiHexDecodeClose(decoded); }
