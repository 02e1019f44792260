// The evaluator's own filters read in pieces, for the reference tests.
#include "tests/psimage/filter_in_pieces.h"

#include <cstring>
#include <vector>

#include "interface/codes.h"
#include "psimage/ps_stream.h"

namespace {

// Hands out `data` at most `chunk` bytes a read.
struct ChunkSource {
  const std::string* data;
  // Never passes the data's size, so the subtraction in `chunkRead` cannot wrap.
  size_t position;
  int32_t chunk;
};

int32_t chunkRead(void* context, unsigned char* out, int32_t capacity) {
  ChunkSource* source = static_cast<ChunkSource*>(context);
  size_t count = source->data->size() - source->position;
  if (count > size_t(capacity)) count = size_t(capacity);
  // Ten bytes with chunk 7 and capacity 9 go out as 7, then 3, then 0 at the end.
  if (count > size_t(source->chunk)) count = size_t(source->chunk);
  std::memcpy(out, source->data->data() + source->position, count);
  source->position += count;
  return int32_t(count);
}

}  // namespace

PiecesDecoded decodeInPieces(FilterOpen open, FilterClose close, const std::string& input, bool overStream,
                             int32_t chunk, int32_t capacity) {
  PiecesDecoded decoded = {0, std::string(), 0, 0, 0};
  // Over a stream, `chunk` sizes the stream's buffer instead, so the source below may give more at
  // once.
  ChunkSource chunks{&input, 0, overStream ? 4096 : chunk};
  ByteSource below{chunkRead, &chunks};
  std::vector<unsigned char> streamBuffer(static_cast<size_t>(chunk));
  PsStream stream;
  std::memset(&stream, 0, sizeof stream);
  stream.source = below;
  stream.buffer = streamBuffer.data();
  stream.capacity = chunk;
  // The stream took its copy of `below` above, so it still reads from `chunkRead` after this.
  if (overStream) below = psStreamAsSource(&stream);
  FilterParameters parameters;
  std::memset(&parameters, 0, sizeof parameters);
  parameters.outputBudget = int64_t(1) << 30;
  ByteSource filter{nullptr, nullptr};
  decoded.openResult = open(&below, &parameters, &filter);
  if (decoded.openResult != RES_SUCCESS) return decoded;
  std::vector<unsigned char> buffer(static_cast<size_t>(capacity));
  int32_t count;
  // Zero and negative error codes both end the loop.
  while ((count = filter.read(filter.context, buffer.data(), capacity)) > 0)
    decoded.bytes.append(reinterpret_cast<char*>(buffer.data()), size_t(count));
  decoded.endResult = count;
  decoded.againResult = filter.read(filter.context, buffer.data(), capacity);
  // Bytes fetched but still unread in the buffer don't count: 14 fetched, 7 available and position
  // 3 give 14 - 4 = 10.
  if (overStream) decoded.consumed = chunks.position - size_t(stream.available - stream.position);
  close(&filter);
  return decoded;
}
