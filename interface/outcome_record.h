// OutcomeRecord: the argument of the module's optional fifth entry,
// fltOutcome, which tells a host what the calling thread's latest fltInfo
// or fltLoad found: which reader answered, or why the file was refused.
// The host's records have no room for either, and a result code alone
// says "not recognised" for an empty file, a text file named .eps and a
// vector figure alike.
//
// The record's first word is its own size in bytes, so the record can
// grow: a size from OUTCOME_RECORD_MIN_SIZE up is accepted, and the module
// fills the fields that size holds (the detail text cut to fit, always
// terminated when any of it fits).
#pragma once

#include <cstddef>
#include <cstdint>

namespace OutcomeField {
constexpr size_t recordSize = 0;   // bytes in the record, this word included
constexpr size_t reader = 4;       // READER_*: the reader that answered (or was refusing)
constexpr size_t reason = 8;       // REASON_*: why the file was refused; REASON_NONE on success
constexpr size_t byteOffset = 12;  // where in the file the reason was found, or -1
constexpr size_t detail = 16;      // NUL-terminated: the operator, name, budget or row the reason is about
}  // namespace OutcomeField
constexpr size_t OUTCOME_RECORD_MIN_SIZE = 12;  // the size word, the reader and the reason
constexpr size_t OUTCOME_DETAIL_CAPACITY = 48;
constexpr size_t OUTCOME_RECORD_SIZE = OutcomeField::detail + OUTCOME_DETAIL_CAPACITY;

// The readers of the module, as fltOutcome and `epsconv info` name them.
enum ReaderCode : int32_t {
  READER_NONE = 0,          // no reader took the file (or no call yet)
  READER_TEXT_SCAN = 1,     // the text scan of plain EPS rasters
  READER_EVALUATOR = 2,     // the bounded PostScript evaluator
  READER_EPSI_PREVIEW = 3,  // the EPSI preview in comment lines
  READER_TIFF_PREVIEW = 4,  // a DOS EPS file's TIFF preview, through the TIFF sibling
  READER_WMF_PREVIEW = 5,   // a DOS EPS file's WMF preview, through the WMF sibling
};

// Why a file was refused. The module gives the code and a detail; the
// host turns them into a sentence (epsconv: tools/result_messages.cpp).
enum RefusalReason : int32_t {
  REASON_NONE = 0,
  REASON_EMPTY_FILE = 1,       // the file holds no bytes
  REASON_NOT_EPS = 2,          // neither "%!PS" nor a DOS EPS header at the start
  REASON_SHORT_FILE = 3,       // the file ends within its first 30 bytes
  REASON_SECTION_OUTSIDE = 4,  // the DOS EPS header names a section beyond the file's end
  REASON_NO_PREVIEW = 5,       // a DOS EPS file without a TIFF or WMF preview
  REASON_PREVIEW_REFUSED = 6,  // the sibling filter does not read the preview
  REASON_NO_IMAGE = 7,         // the program ends without painting an image
  REASON_PAINTS = 8,           // the page paints more than a raster (detail: the operator)
  REASON_UNKNOWN_NAME = 9,     // the program uses a name the evaluator does not know (detail: the name)
  REASON_UNSUPPORTED = 10,     // a feature the evaluator does not read (detail: which)
  REASON_BUDGET = 11,          // a budget of the evaluation ran out (detail: which)
  REASON_LIMIT = 12,           // a nesting or size limit was reached (detail: which)
  REASON_DATA_ENDS = 13,       // the image data ends before the image does (detail: the row)
  REASON_SEVERAL_IMAGES = 14,  // the page paints more than one image
  REASON_LANGUAGE_ERROR = 15,  // an error no `stopped` caught ended the program (detail: the error)
  REASON_READ_FAILED = 16,     // the file could not be read
  REASON_NOT_RASTER = 17,      // the text scan found no raster statement it reads
};

namespace record_layout {
#pragma pack(push, 1)
struct OutcomeRecord {
  int32_t recordSize;
  int32_t reader;
  int32_t reason;
  int32_t byteOffset;
  char detail[OUTCOME_DETAIL_CAPACITY];
};
#pragma pack(pop)

static_assert(offsetof(OutcomeRecord, recordSize) == OutcomeField::recordSize);
static_assert(offsetof(OutcomeRecord, reader) == OutcomeField::reader);
static_assert(offsetof(OutcomeRecord, reason) == OutcomeField::reason);
static_assert(offsetof(OutcomeRecord, byteOffset) == OutcomeField::byteOffset);
static_assert(offsetof(OutcomeRecord, detail) == OutcomeField::detail);
static_assert(sizeof(OutcomeRecord) == OUTCOME_RECORD_SIZE);
}  // namespace record_layout
