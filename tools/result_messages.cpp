// The table from result codes to sentences.
#include "tools/result_messages.h"

#include <cstdio>

#include "interface/codes.h"
#include "interface/outcome_record.h"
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
    {ERR_BITS_PER_PIXEL, "the EPS writer takes 8-bit grey or, for colour, 24-bit rows"},
    {ERR_OPTIONS_SIZE, "the module refused the options record's size"},
    {ERR_OPTIONS_VALUE, "the module refused an option's value"},
    {HOST_ERR_ROW_REFUSED, "the host could not take a row the module delivered"},
    {HOST_ERR_NO_ENTRY, "the filter module lacks the entry point needed"},
};

// Each refusal reason: its name for --json and its sentence, which takes
// the outcome's detail and then its place in the file (" at byte N", or
// nothing); "%.0s" passes over a detail the sentence does not use.
struct RefusalText {
  int32_t reason;
  const char* name;
  const char* sentence;
};

const RefusalText REFUSAL_TEXTS[] = {
    {REASON_EMPTY_FILE, "empty-file", "the file is empty%.0s%.0s"},
    {REASON_NOT_EPS, "not-eps", "the file starts neither as PostScript (%%!PS) nor with a DOS EPS header%.0s%.0s"},
    {REASON_SHORT_FILE, "short-file", "the file is too short to be EPS (under 30 bytes)%.0s%.0s"},
    {REASON_SECTION_OUTSIDE, "section-outside",
     "the DOS EPS header names a preview beyond the end of the file%.0s%.0s"},
    {REASON_NO_PREVIEW, "no-preview", "the DOS EPS file carries no TIFF or WMF preview%.0s%.0s"},
    {REASON_PREVIEW_REFUSED, "preview-refused", "its DOS EPS preview could not be read%.0s%.0s"},
    {REASON_NO_IMAGE, "no-image", "the program paints no image%.0s%s"},
    {REASON_PAINTS, "paints", "the page paints with `%s`%s, and only pages of one raster image are read"},
    {REASON_UNKNOWN_NAME, "unknown-name", "the program uses `%s`%s, which the evaluator does not know"},
    {REASON_UNSUPPORTED, "unsupported", "the program uses %s%s, which is not supported"},
    {REASON_BUDGET, "budget", "the program spent its budget of %s%s"},
    {REASON_LIMIT, "limit", "the program reached the limit of %s%s"},
    {REASON_DATA_ENDS, "data-ends", "the image data ends early (%s)%s"},
    {REASON_SEVERAL_IMAGES, "several-images", "the page paints more than one image%.0s%s"},
    {REASON_LANGUAGE_ERROR, "language-error", "the program stops with an error in `%s`%s"},
    {REASON_READ_FAILED, "read-failed", "the file could not be read%.0s%.0s"},
    {REASON_NOT_RASTER, "not-raster", "no raster image was found that the text scan reads%.0s%.0s"},
};

const RefusalText* refusalText(int32_t reason) {
  for (const RefusalText& entry : REFUSAL_TEXTS) {
    if (entry.reason == reason) return &entry;
  }
  return nullptr;
}

}  // namespace

const char* refusalCodeName(int32_t reason) {
  const RefusalText* text = refusalText(reason);
  return text != nullptr ? text->name : nullptr;
}

bool refusalSentence(const HostOutcome* outcome, char* buffer, int bufferSize) {
  const RefusalText* text = outcome != nullptr ? refusalText(outcome->reason) : nullptr;
  if (bufferSize <= 0) return false;
  buffer[0] = '\0';
  if (text == nullptr) return false;
  const char* detail = outcome->detail[0] != '\0' ? outcome->detail : "?";
  char place[32] = "";
  if (outcome->byteOffset >= 0) std::snprintf(place, sizeof place, " at byte %d", int(outcome->byteOffset));
  std::snprintf(buffer, size_t(bufferSize), text->sentence, detail, place);
  return true;
}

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
