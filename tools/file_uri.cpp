// Percent-encoding of a path into a file:// URI.
#include "tools/file_uri.h"

#include <cstring>

namespace {

// RFC 3986 path characters that need no escape.
bool keptInPath(unsigned char byte) {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
  return byte != '\0' && std::strchr("-._~!$&'()*+,;=:@/", byte) != nullptr;
}

}  // namespace

std::string fileUriOfAbsolutePath(const std::string& absolutePath) {
  static const char HEX_DIGITS[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char byte : absolutePath) {
    if (keptInPath(byte)) {
      uri.push_back(char(byte));
    } else {
      uri.push_back('%');
      uri.push_back(HEX_DIGITS[byte >> 4]);
      uri.push_back(HEX_DIGITS[byte & 0x0F]);
    }
  }
  return uri;
}
