// Finding the EPSI section: its header line among the first lines of the
// file, its numbers, and whether the file can hold what they claim.
#include <cstring>

#include "epsi/epsi_preview.h"
#include "epsi/epsi_source.h"
#include "interface/codes.h"
#include "kernel/kernel_services.h"

namespace {

const char BEGIN_PREVIEW[] = "%%BeginPreview:";
constexpr size_t BEGIN_PREVIEW_LENGTH = sizeof BEGIN_PREVIEW - 1;

// Comment lines are at most 255 characters; a longer line is no header.
constexpr int32_t HEADER_LINE_CAPACITY = 256;

// Largest number taken from the header: nine digits, so the value fits a
// 32-bit signed number whatever they are.
constexpr int HEADER_NUMBER_DIGITS = 9;

bool isBlank(int byte) { return byte == ' ' || byte == '\t'; }

// Reads an unsigned decimal number at `*cursor` after blanks. Returns
// false when there is none or it has more than HEADER_NUMBER_DIGITS digits.
bool readHeaderNumber(const char** cursor, int32_t* value) {
  const char* text = *cursor;
  int digits = 0;
  int32_t number = 0;
  while (isBlank(*text)) text++;
  // Every digit is taken, but only the first HEADER_NUMBER_DIGITS are
  // added up, so a longer number is refused without overflowing.
  while (*text >= '0' && *text <= '9') {
    if (digits < HEADER_NUMBER_DIGITS) number = number * 10 + (*text - '0');
    digits++;
    text++;
  }
  *cursor = text;
  *value = number;
  return digits >= 1 && digits <= HEADER_NUMBER_DIGITS;
}

// Parses "width height depth lines" after the header keyword, blanks
// only around them. Returns false for anything else.
bool parseHeaderNumbers(const char* text, EpsiSection* section) {
  bool parsed = readHeaderNumber(&text, &section->width) && readHeaderNumber(&text, &section->height) &&
                readHeaderNumber(&text, &section->depth) && readHeaderNumber(&text, &section->lines);
  while (parsed && isBlank(*text)) text++;
  return parsed && *text == '\0';
}

// Reads one line into `line` (at most HEADER_LINE_CAPACITY - 1 characters
// kept, the rest only counted) and takes its line end: CR, LF or CR LF.
// Returns the line's full length, or -1 at the end of the file with
// nothing read.
int32_t readLine(EpsiSource* source, char* line) {
  int32_t length = 0;
  int byte = nextEpsiByte(source);
  if (byte < 0) return -1;
  while (byte >= 0 && byte != '\r' && byte != '\n') {
    if (length < HEADER_LINE_CAPACITY - 1) line[length] = char(byte);
    length++;
    byte = nextEpsiByte(source);
  }
  if (byte == '\r' && peekEpsiByte(source) == '\n') nextEpsiByte(source);
  line[length < HEADER_LINE_CAPACITY - 1 ? length : HEADER_LINE_CAPACITY - 1] = '\0';
  return length;
}

// The numbers make sense and the file after the header line holds at
// least two bytes for every byte of every row (one hexadecimal digit
// each), so a bitmap is never set up for more pixels than the file holds.
bool sectionFitsFile(int32_t handle, EpsiSection* section) {
  bool fits = false;
  int32_t fileSize = 0;
  int64_t bytesPerRow = 0;
  int64_t digits = 0;
  if (section->width < 1 || section->width > EPSI_MAX_WIDTH || section->height < 1) goto cleanup;
  if (section->depth != 1 && section->depth != 2 && section->depth != 4 && section->depth != 8) goto cleanup;
  bytesPerRow = (int64_t(section->width) * section->depth + 7) / 8;
  digits = 2 * bytesPerRow * section->height;
  fileSize = KernelSeek(handle, 0, KERNEL_SEEK_END);
  if (fileSize < section->dataOffset || digits > int64_t(fileSize) - section->dataOffset) goto cleanup;
  section->bytesPerRow = int32_t(bytesPerRow);
  fits = true;
cleanup:
  return fits;
}

}  // namespace

int32_t epsiDeliveredBits(int32_t depth) { return depth == 2 ? 8 : depth; }

// The first header line found decides: a broken one is not passed over
// for a later one. Only lines that begin before EPSI_SEARCH_LIMIT are
// looked at, so the search reads at most that much plus one line.
int32_t findEpsiSection(int32_t handle, EpsiSection* section) {
  int32_t result = RES_NOT_RECOGNIZED;
  int32_t opened = 0;
  int32_t length = 0;
  char line[HEADER_LINE_CAPACITY];
  EpsiSource source = {};
  std::memset(section, 0, sizeof *section);
  opened = openEpsiSource(&source, handle, 0);
  if (opened == ERR_NO_MEMORY) result = ERR_NO_MEMORY;
  if (opened != RES_SUCCESS) goto cleanup;
  while (source.offset < EPSI_SEARCH_LIMIT) {
    length = readLine(&source, line);
    if (length < 0) break;
    if (std::strncmp(line, BEGIN_PREVIEW, BEGIN_PREVIEW_LENGTH) != 0) continue;
    if (length < HEADER_LINE_CAPACITY && parseHeaderNumbers(line + BEGIN_PREVIEW_LENGTH, section)) {
      section->dataOffset = source.offset;
      if (sectionFitsFile(handle, section)) result = RES_SUCCESS;
    }
    break;
  }
cleanup:
  closeEpsiSource(&source);
  return result;
}
