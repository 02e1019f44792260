// Where the sibling filters are looked for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/sibling_path.h"
#include "module/siblings.h"

namespace {

TEST(SiblingPath, FileNameIsReplacedAfterTheLastSeparator) {
  struct Case {
    const char* modulePath;
    const char* siblingPath;
  };
  const Case cases[] = {
      {"C:/dir/flt.dll", "C:/dir/KVXTIFFM.DLL"},
      {"C:\\dir\\flt.dll", "C:\\dir\\KVXTIFFM.DLL"},
      {"C:flt.dll", "C:KVXTIFFM.DLL"},
      {"a\\b/c.dll", "a\\b/KVXTIFFM.DLL"},
      // a '\' after the last '/' wins, and a ':' before both
      {"a/b\\c.dll", "a/b\\KVXTIFFM.DLL"},
      {"/opt/x:y/lib/KVXEPSFM.DLL", "/opt/x:y/lib/KVXTIFFM.DLL"},
      {"flt.dll", "KVXTIFFM.DLL"},
      {"dir/", "dir/KVXTIFFM.DLL"},
      {"", "KVXTIFFM.DLL"},
  };
  for (const Case& c : cases) {
    char path[SIBLING_PATH_CAPACITY];
    std::strcpy(path, c.modulePath);
    EXPECT_EQ(placeSiblingName(path, SIBLING_PATH_CAPACITY, SIBLING_TIFF_FILE_NAME), 1) << c.modulePath;
    EXPECT_STREQ(path, c.siblingPath) << c.modulePath;
  }
}

// The sibling name and its terminator must fit in the 512-byte buffer;
// a file name starting later is refused without touching the buffer or
// anything past it.
TEST(SiblingPath, NameThatWouldNotFitIsRefused) {
  for (size_t folderLength : {498u, 499u, 500u, 509u}) {
    SCOPED_TRACE(folderLength);
    char memory[SIBLING_PATH_CAPACITY + 64];
    std::memset(memory, '#', sizeof(memory));
    std::string modulePath = std::string(folderLength, 'd') + "/f";
    std::memcpy(memory, modulePath.c_str(), modulePath.size() + 1);
    bool fits = folderLength + 1 + 12 + 1 <= SIBLING_PATH_CAPACITY;
    EXPECT_EQ(placeSiblingName(memory, SIBLING_PATH_CAPACITY, SIBLING_WMF_FILE_NAME), fits ? 1 : 0);
    if (fits) {
      EXPECT_EQ(std::string(memory), std::string(folderLength, 'd') + "/KVXWMFFM.DLL");
    } else {
      EXPECT_EQ(std::string(memory), modulePath) << "left unchanged";
    }
    for (size_t i = SIBLING_PATH_CAPACITY; i < sizeof(memory); ++i) ASSERT_EQ(memory[i], '#');
  }
}

}  // namespace
