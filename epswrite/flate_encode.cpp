// Flate encoding through zlib's deflate.
#include "epswrite/flate_encode.h"

#include <zlib.h>

#include "kernel/kernel_services.h"

namespace {

// Compressed bytes gathered before they go to the ASCII85 encoder.
constexpr int32_t FLATE_OUTPUT_SIZE = 1 << 16;

// zlib's memory comes from the kernel like every other allocation.
voidpf flateAllocate(voidpf opaque, uInt items, uInt size) {
  void* memory = nullptr;
  if (items != 0 && size != 0 && items <= uInt(INT32_MAX) / size) memory = KernelAllocate(int32_t(items * size));
  return memory;
}

void flateFree(voidpf opaque, voidpf memory) { KernelFree(memory); }

}  // namespace

struct FlateEncoder {
  z_stream stream;
  Ascii85Encoder* ascii85;
  unsigned char output[FLATE_OUTPUT_SIZE];
};

namespace {

// Runs deflate with `flush` until it has taken all its input (and, for
// Z_FINISH, ended the stream), handing every full or final output buffer
// on. False when zlib reports an error.
bool deflateAll(FlateEncoder* encoder, int flush) {
  int status = Z_OK;
  do {
    encoder->stream.next_out = encoder->output;
    encoder->stream.avail_out = FLATE_OUTPUT_SIZE;
    status = deflate(&encoder->stream, flush);
    if (status == Z_STREAM_ERROR) return false;
    // Finishing makes progress until the stream ends; no progress with
    // room to spare means it cannot end. (Without finishing, no progress
    // only means all input was taken.)
    if (flush == Z_FINISH && status == Z_BUF_ERROR && encoder->stream.avail_out != 0) return false;
    ascii85Put(encoder->ascii85, encoder->output, FLATE_OUTPUT_SIZE - int32_t(encoder->stream.avail_out));
  } while (encoder->stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  return true;
}

}  // namespace

FlateEncoder* flateEncoderBegin(Ascii85Encoder* ascii85) {
  FlateEncoder* encoder = static_cast<FlateEncoder*>(KernelAllocate(int32_t(sizeof(FlateEncoder))));
  if (encoder == nullptr) return nullptr;
  encoder->ascii85 = ascii85;
  encoder->stream = z_stream{};
  encoder->stream.zalloc = flateAllocate;
  encoder->stream.zfree = flateFree;
  if (deflateInit(&encoder->stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
    KernelFree(encoder);
    return nullptr;
  }
  return encoder;
}

bool flateEncoderPut(FlateEncoder* encoder, const unsigned char* bytes, int32_t count) {
  if (count <= 0) return true;
  encoder->stream.next_in = const_cast<unsigned char*>(bytes);
  encoder->stream.avail_in = uInt(count);
  return deflateAll(encoder, Z_NO_FLUSH);
}

bool flateEncoderEnd(FlateEncoder* encoder, bool finish) {
  bool ended = true;
  if (finish) {
    encoder->stream.next_in = nullptr;
    encoder->stream.avail_in = 0;
    ended = deflateAll(encoder, Z_FINISH);
  }
  deflateEnd(&encoder->stream);
  KernelFree(encoder);
  return ended;
}
