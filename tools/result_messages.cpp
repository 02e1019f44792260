// The table from result codes to sentences.
#include "tools/result_messages.h"

#include <cstdio>

#include "interface/codes.h"
#include "toolkit/host/host.h"

namespace {

struct ResultSentence {
  int32_t code;
  const char* sentence;
};

const ResultSentence RESULT_SENTENCES[] = {
    {RES_SUCCESS, "success"},
    {RES_NOT_RECOGNIZED, "the file is not recognised as an EPS image"},
    {ERR_NO_MEMORY, "not enough memory"},
    {ERR_FILE_WRITE, "the output could not be written in full"},
    {ERR_FILE_READ, "the file could not be read in full"},
    {ERR_FORMAT, "the file is not an EPS image this tool can read"},
    {ERR_FILE_OPEN, "the input file cannot be opened"},
    {ERR_FILE_CREATE, "cannot create the output file"},
    {ERR_BITS_PER_PIXEL, "the EPS writer accepts only 8 bits per pixel"},
    {HOST_ERR_ROW_REFUSED, "the host could not take a row the module delivered"},
    {HOST_ERR_NO_ENTRY, "the filter module lacks the entry point needed"},
};

}  // namespace

// Looks the code up in the table; unknown codes are spelled out.
const char* resultMessage(int32_t code, char* buffer, int bufferSize) {
  const char* sentence = nullptr;
  for (const ResultSentence& entry : RESULT_SENTENCES) {
    if (entry.code == code) {
      sentence = entry.sentence;
      break;
    }
  }
  if (sentence == nullptr && buffer != nullptr && bufferSize > 0) {
    std::snprintf(buffer, size_t(bufferSize), "error code %d", int(code));
    sentence = buffer;
  }
  if (sentence == nullptr) sentence = "error";
  return sentence;
}
