// The sibling path rule: the siblings live in this module's own folder.
#include "module/sibling_path.h"

#include <string.h>

// Finds the start of the file name. The separators are searched in turn
// (drive colon, then backslash, then slash), each only in what follows the
// one before, so a name such as "C:dir\sub/flt.dll" resolves on any of
// the path styles the module may be given.
int32_t siblingNameStart(const char* path) {
  int32_t start = 0;
  const char* separator;
  separator = strrchr(path, ':');
  if (separator != nullptr) start = int32_t(separator - path) + 1;
  separator = strrchr(path + start, '\\');
  if (separator != nullptr) start = int32_t(separator - path) + 1;
  separator = strrchr(path + start, '/');
  if (separator != nullptr) start = int32_t(separator - path) + 1;
  return start;
}

// Overwrites the file name in place, refusing rather than running past the
// end of the buffer when the folder part leaves too little room.
int32_t placeSiblingName(char* path, int32_t capacity, const char* siblingName) {
  int32_t start = siblingNameStart(path);
  int32_t nameLength = int32_t(strlen(siblingName));
  if (capacity <= 0 || start > capacity - nameLength - 1) return 0;
  memcpy(path + start, siblingName, size_t(nameLength) + 1);
  return 1;
}
