// Putting bytes back in front of a stream: what a filter that read ahead
// hands back after its end must be what the program reads next, whether
// the bytes are still in the buffer or came from an earlier block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "psimage/ps_stream.h"

namespace {

std::string readAll(PsStream* stream) {
  std::string text;
  for (int32_t byte = psStreamGet(stream); byte >= 0; byte = psStreamGet(stream)) text += char(byte);
  return text;
}

TEST(StreamPutBack, BytesJustTakenAreReadAgain) {
  char text[] = "abcdef";
  PsStream stream;
  psStreamOverBytes(&stream, reinterpret_cast<unsigned char*>(text), 6);
  unsigned char taken[4];
  ASSERT_EQ(psStreamRead(&stream, taken, 4), 4);
  EXPECT_TRUE(psStreamPutBack(&stream, taken + 2, 2));
  EXPECT_EQ(readAll(&stream), "cdef");
}

TEST(StreamPutBack, OtherBytesGoInFrontWhenThereIsRoom) {
  unsigned char buffer[16];
  std::memcpy(buffer, "0123456789", 10);
  PsStream stream;
  psStreamOverBytes(&stream, buffer, 10);
  stream.capacity = 16;
  unsigned char taken[6];
  ASSERT_EQ(psStreamRead(&stream, taken, 6), 6);
  EXPECT_TRUE(psStreamPutBack(&stream, reinterpret_cast<const unsigned char*>("xyz"), 3));
  EXPECT_EQ(readAll(&stream), "xyz6789");
}

TEST(StreamPutBack, NoRoomIsRefusedAndChangesNothing) {
  unsigned char buffer[8];
  std::memcpy(buffer, "01234567", 8);
  PsStream stream;
  psStreamOverBytes(&stream, buffer, 8);
  unsigned char taken[1];
  ASSERT_EQ(psStreamRead(&stream, taken, 1), 1);
  EXPECT_FALSE(psStreamPutBack(&stream, reinterpret_cast<const unsigned char*>("abcdefgh"), 8));
  EXPECT_EQ(readAll(&stream), "1234567");
}

}  // namespace
