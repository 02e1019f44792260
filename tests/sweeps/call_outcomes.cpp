#include "tests/sweeps/call_outcomes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

constexpr uint64_t FNV_OFFSET = 1469598103934665603ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

// Folds `count` bytes into a 64-bit FNV-1a hash.
uint64_t hashBytes(uint64_t hash, const void* data, size_t count) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t index = 0; index < count; index++) {
    hash ^= bytes[index];
    hash *= FNV_PRIME;
  }
  return hash;
}

uint64_t hashWord(uint64_t hash, int32_t word) { return hashBytes(hash, &word, sizeof word); }

// The bytes of one delivered row that carry pixels: width times depth,
// rounded up to whole bytes, from the bitmap record the filter set up.
size_t meaningfulRowBytes(const unsigned char* bitmap) {
  int64_t width = recordGet32(bitmap, BitmapField::width);
  int64_t bits = recordGet32(bitmap, BitmapField::bitsPerPixel);
  if (width <= 0 || bits <= 0) return 0;
  return size_t((width * bits + 7) / 8);
}

// The sink of loadPath: hashes each row with its index and flags.
int32_t hashingSink(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                    int32_t flags) {
  LoadOutcome* outcome = static_cast<LoadOutcome*>(context);
  outcome->rowsDelivered++;
  outcome->rowsHash = hashWord(outcome->rowsHash, rowIndex);
  outcome->rowsHash = hashWord(outcome->rowsHash, flags);
  outcome->rowsHash = hashBytes(outcome->rowsHash, row, meaningfulRowBytes(bitmap));
  return 1;
}

}  // namespace

bool ProbeOutcome::operator==(const ProbeOutcome& other) const {
  return result == other.result && format == other.format && width == other.width && height == other.height &&
         bitsPerPixel == other.bitsPerPixel && imageSize == other.imageSize && compression == other.compression;
}

bool LoadOutcome::operator==(const LoadOutcome& other) const {
  return result == other.result && width == other.width && height == other.height &&
         bitsPerPixel == other.bitsPerPixel && paletteCount == other.paletteCount &&
         paletteHash == other.paletteHash && rowsDelivered == other.rowsDelivered && rowsHash == other.rowsHash;
}

bool SaveOutcome::operator==(const SaveOutcome& other) const {
  return result == other.result && fileExists == other.fileExists && bytes == other.bytes;
}

ProbeOutcome probeHandle(const HostFilter* filter, int32_t handle) {
  ProbeOutcome outcome;
  std::vector<unsigned char> imageInfo(IMAGE_INFO_SIZE, 0xEE);
  unsigned char request[PROBE_REQUEST_SIZE] = {};
  recordSet32(request, ProbeRequestField::handle, handle);
  recordSetPointer<void*>(request, ProbeRequestField::imageInfo, imageInfo.data());
  imageInfo.back() = 0;  // the compression text ends inside the record whatever the filter wrote
  outcome.result = filter->info(request);
  outcome.format = recordGet32(imageInfo.data(), ImageInfoField::format);
  outcome.width = recordGet32(imageInfo.data(), ImageInfoField::width);
  outcome.height = recordGet32(imageInfo.data(), ImageInfoField::height);
  outcome.bitsPerPixel = recordGet32(imageInfo.data(), ImageInfoField::bitsPerPixel);
  outcome.imageSize = uint32_t(recordGet32(imageInfo.data(), ImageInfoField::imageSize));
  outcome.compression = reinterpret_cast<const char*>(imageInfo.data() + ImageInfoField::compression);
  return outcome;
}

ProbeOutcome probePath(const HostFilter* filter, const std::string& path) {
  ProbeOutcome outcome;
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) {
    outcome.result = ERR_FILE_OPEN;
    return outcome;
  }
  outcome = probeHandle(filter, handle);
  KernelClose(handle);
  return outcome;
}

LoadOutcome loadPath(const HostFilter* filter, const std::string& path, int32_t readBufferSize) {
  LoadOutcome outcome;
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  HostLoadOptions options = {readBufferSize, 0, hashingSink, &outcome};
  outcome.rowsHash = FNV_OFFSET;
  hostBitmapClear(bitmap);
  outcome.result = hostLoad(filter, path.c_str(), bitmap, &options);
  outcome.width = recordGet32(bitmap, BitmapField::width);
  outcome.height = recordGet32(bitmap, BitmapField::height);
  outcome.bitsPerPixel = recordGet32(bitmap, BitmapField::bitsPerPixel);
  outcome.paletteCount = recordGet32(bitmap, BitmapField::paletteCount);
  {
    int32_t entries = 0;
    const unsigned char* palette = KernelPaletteEntries(recordGet32(bitmap, BitmapField::paletteHandle), &entries);
    outcome.paletteHash = hashWord(FNV_OFFSET, entries);
    if (palette != nullptr) outcome.paletteHash = hashBytes(outcome.paletteHash, palette, size_t(entries) * 4);
  }
  hostBitmapRelease(bitmap);
  return outcome;
}

SaveOutcome savePath(const HostFilter* filter, unsigned char* bitmap, const std::string& path) {
  SaveOutcome outcome;
  std::remove(path.c_str());
  outcome.result = hostSave(filter, path.c_str(), bitmap);
  std::ifstream in(path, std::ios::binary);
  outcome.fileExists = bool(in);
  if (outcome.fileExists) {
    std::ostringstream text;
    text << in.rdbuf();
    outcome.bytes = text.str();
  }
  return outcome;
}

std::string resultName(int32_t result) {
  switch (result) {
    case RES_SUCCESS:
      return "RES_SUCCESS";
    case RES_NOT_RECOGNIZED:
      return "RES_NOT_RECOGNIZED";
    case ERR_NO_MEMORY:
      return "ERR_NO_MEMORY";
    case ERR_FILE_WRITE:
      return "ERR_FILE_WRITE";
    case ERR_FILE_READ:
      return "ERR_FILE_READ";
    case ERR_FORMAT:
      return "ERR_FORMAT";
    case ERR_FILE_OPEN:
      return "ERR_FILE_OPEN";
    case ERR_FILE_CREATE:
      return "ERR_FILE_CREATE";
    case ERR_BITS_PER_PIXEL:
      return "ERR_BITS_PER_PIXEL";
    case HOST_ERR_ROW_REFUSED:
      return "HOST_ERR_ROW_REFUSED";
    case HOST_ERR_NO_ENTRY:
      return "HOST_ERR_NO_ENTRY";
    default:
      return std::to_string(result);
  }
}

std::string describe(const ProbeOutcome& outcome) {
  char text[200];
  std::string compression = outcome.compression.substr(0, 20);
  for (char& character : compression) {
    if ((unsigned char)character < 32 || (unsigned char)character > 126) character = '?';
  }
  std::snprintf(text, sizeof text, "probe %s format %d, %d x %d at %d bits, size %u, \"%s\"",
                resultName(outcome.result).c_str(), outcome.format, outcome.width, outcome.height,
                outcome.bitsPerPixel, outcome.imageSize, compression.c_str());
  return text;
}

std::string describe(const LoadOutcome& outcome) {
  char text[200];
  std::snprintf(text, sizeof text, "load %s, %d x %d at %d bits, %d palette entries, %d rows (hash %016llx)",
                resultName(outcome.result).c_str(), outcome.width, outcome.height, outcome.bitsPerPixel,
                outcome.paletteCount, outcome.rowsDelivered, (unsigned long long)outcome.rowsHash);
  return text;
}

std::string describe(const SaveOutcome& outcome) {
  char text[120];
  std::snprintf(text, sizeof text, "save %s, %s of %zu bytes", resultName(outcome.result).c_str(),
                outcome.fileExists ? "file" : "no file", outcome.bytes.size());
  return text;
}
