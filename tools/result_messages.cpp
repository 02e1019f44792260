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

// Each refusal reason: its name for --json and its sentence, in which %s
// stands for the outcome's detail (reasons without a %s take none).
struct RefusalText {
  int32_t reason;
  const char* name;
  const char* sentence;
};

const RefusalText REFUSAL_TEXTS[] = {
    {REASON_EMPTY_FILE, "empty-file", "the file is empty"},
    {REASON_NOT_EPS, "not-eps", "the file starts neither as PostScript (%%!PS) nor with a DOS EPS header"},
    {REASON_SHORT_FILE, "short-file", "the file is too short to be EPS (under 30 bytes)"},
    {REASON_SECTION_OUTSIDE, "section-outside", "the DOS EPS header names a preview beyond the end of the file"},
    {REASON_NO_PREVIEW, "no-preview", "the DOS EPS file carries no TIFF or WMF preview"},
    {REASON_PREVIEW_REFUSED, "preview-refused", "its DOS EPS preview could not be read"},
    {REASON_NO_IMAGE, "no-image", "the program paints no image"},
    {REASON_PAINTS, "paints", "the page paints with `%s`, not only one raster image"},
    {REASON_UNKNOWN_NAME, "unknown-name", "the program uses `%s`, which the evaluator does not know"},
    {REASON_UNSUPPORTED, "unsupported", "the program uses %s, which is not supported"},
    {REASON_BUDGET, "budget", "the program spent its budget of %s"},
    {REASON_LIMIT, "limit", "the program reached the limit of %s"},
    {REASON_DATA_ENDS, "data-ends", "the image data ends early (%s)"},
    {REASON_SEVERAL_IMAGES, "several-images", "the page paints more than one image"},
    {REASON_LANGUAGE_ERROR, "language-error", "the program stops with the error %s"},
    {REASON_READ_FAILED, "read-failed", "the file could not be read"},
    {REASON_NOT_RASTER, "not-raster", "no raster image was found that the text scan reads"},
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
  int written = std::snprintf(buffer, size_t(bufferSize), text->sentence, detail);
  if (written >= 0 && written < bufferSize && outcome->byteOffset >= 0 && outcome->reason >= REASON_NO_IMAGE)
    std::snprintf(buffer + written, size_t(bufferSize - written), " at byte %d", int(outcome->byteOffset));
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
