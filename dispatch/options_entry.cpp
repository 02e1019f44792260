// Reading and checking an OptionsRecord.
#include "dispatch/options_entry.h"

#include "interface/codes.h"
#include "interface/options_record.h"
#include "interface/records.h"
#include "module/thread_options.h"

namespace {

// True for 0 (the default) and for a resolution in the documented range.
bool isDpiField(int32_t value) { return value == 0 || (value >= OPTIONS_DPI_MIN && value <= OPTIONS_DPI_MAX); }

// The field at `offset` when the record's `size` holds it, else 0 (its
// default).
int32_t fieldOrDefault(const void* record, uint32_t size, size_t offset) {
  return size >= offset + 4 ? recordGet32(record, offset) : 0;
}

}  // namespace

// The size is checked before any other field is read, so a short record
// is never read past its end; the values are all checked before any is
// stored.
int32_t setThreadOptions(const void* optionsRecord) {
  int32_t result = ERR_OPTIONS_SIZE;
  uint32_t size = 0;
  ModuleOptions options = {};
  if (optionsRecord == nullptr) goto cleanup;
  size = uint32_t(recordGet32(optionsRecord, OptionsField::recordSize));
  if (size < OPTIONS_RECORD_MIN_SIZE || size > uint32_t(INT32_MAX)) goto cleanup;
  if (size < OPTIONS_RECORD_SIZE && size % 4 != 0) goto cleanup;
  options.renderDpi = fieldOrDefault(optionsRecord, size, OptionsField::renderDpi);
  options.pagePixelCap = fieldOrDefault(optionsRecord, size, OptionsField::pagePixelCap);
  options.writeDpi = fieldOrDefault(optionsRecord, size, OptionsField::writeDpi);
  options.writeForm = fieldOrDefault(optionsRecord, size, OptionsField::writeForm);
  options.writeCompression = fieldOrDefault(optionsRecord, size, OptionsField::writeCompression);
  result = ERR_OPTIONS_VALUE;
  if (!isDpiField(options.renderDpi) || !isDpiField(options.writeDpi)) goto cleanup;
  if (options.pagePixelCap < 0 || options.pagePixelCap > OPTIONS_PAGE_PIXELS_MAX) goto cleanup;
  if (options.writeForm != OPTIONS_FORM_GREY && options.writeForm != OPTIONS_FORM_COLOUR) goto cleanup;
  if (options.writeCompression < OPTIONS_COMPRESSION_HEX || options.writeCompression > OPTIONS_COMPRESSION_FLATE)
    goto cleanup;
  result = moduleSetThreadOptions(&options) ? RES_SUCCESS : ERR_NO_MEMORY;
cleanup:
  return result;
}
