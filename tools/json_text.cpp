// The JSON string escaper.
#include "tools/json_text.h"

#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence starting at `bytes` (2 to 4), or 0
// when the lead byte does not begin one: overlong forms, surrogates and
// values above U+10FFFF are not valid.
int utf8SequenceLength(const unsigned char* bytes) {
  unsigned char lead = bytes[0];
  unsigned char low = 0x80, high = 0xBF;
  int length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (bytes[1] < low || bytes[1] > high) return 0;
  for (int k = 2; k < length; k++) {
    if (bytes[k] < 0x80 || bytes[k] > 0xBF) return 0;
  }
  return length;
}

// \u00XX for one byte.
void appendUnicodeEscape(std::string* out, unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof(escape), "\\u%04x", unsigned(byte));
  out->append(escape);
}

}  // namespace

void jsonAppendString(std::string* out, const char* text) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  out->push_back('"');
  while (*bytes != 0) {
    unsigned char byte = *bytes;
    int length = 1;
    if (byte == '"') out->append("\\\"");
    else if (byte == '\\') out->append("\\\\");
    else if (byte == '\n') out->append("\\n");
    else if (byte == '\r') out->append("\\r");
    else if (byte == '\t') out->append("\\t");
    else if (byte < 0x20 || byte == 0x7F) appendUnicodeEscape(out, byte);
    else if (byte < 0x80) out->push_back(char(byte));
    else {
      length = utf8SequenceLength(bytes);  // stops at the terminator, which is no continuation byte
      if (length == 0) {
        appendUnicodeEscape(out, byte);
        length = 1;
      } else {
        out->append(reinterpret_cast<const char*>(bytes), size_t(length));
      }
    }
    bytes += length;
  }
  out->push_back('"');
}
