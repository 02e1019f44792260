// Handing the module the calling thread's options through its optional
// fltOptions entry.
#include <cstring>

#include "interface/options_record.h"
#include "interface/records.h"
#include "toolkit/host/host.h"

// Every field of the record this host knows, the size word first.
void hostBuildOptionsRecord(unsigned char* optionsRecord, const HostOptions* options) {
  std::memset(optionsRecord, 0, OPTIONS_RECORD_SIZE);
  recordSet32(optionsRecord, OptionsField::recordSize, int32_t(OPTIONS_RECORD_SIZE));
  recordSet32(optionsRecord, OptionsField::renderDpi, options->renderDpi);
  recordSet32(optionsRecord, OptionsField::pagePixelCap, options->pagePixelCap);
  recordSet32(optionsRecord, OptionsField::writeDpi, options->writeDpi);
  recordSet32(optionsRecord, OptionsField::writeForm, options->writeForm);
  recordSet32(optionsRecord, OptionsField::writeCompression, options->writeCompression);
}

// The options hold for the calling thread's later calls into the module.
int32_t hostSetOptions(const HostFilter* filter, const HostOptions* options) {
  unsigned char optionsRecord[OPTIONS_RECORD_SIZE];
  if (filter == nullptr || filter->options == nullptr || options == nullptr) return HOST_ERR_NO_ENTRY;
  hostBuildOptionsRecord(optionsRecord, options);
  return filter->options(optionsRecord);
}
