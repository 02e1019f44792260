#include "tests/epswrite/fake_conversion.h"

#include <cstdio>
#include <cstring>

#include "interface/records.h"
#include "toolkit/host/host.h"

FakeConversion fake;

const char* const TRAILER_TEXT = "%%Trailer\r\nshowpage\r\n";

namespace {

int32_t FLT_CALL fakeSaveStart(void* bitmap, void** descriptor, int32_t bitsPerPixel, int32_t* flags, void** rowData,
                               int32_t one, int32_t passFirst, int32_t passSecond, int32_t* state) {
  fake.startCalls++;
  fake.startBits = bitsPerPixel;
  fake.startFlagsAddress = flags;
  fake.startOne = one;
  fake.startPassFirst = passFirst;
  fake.startPassSecond = passSecond;
  recordSet32(fake.descriptor, ConversionDescriptorField::width, fake.descriptorWidth);
  recordSet32(fake.descriptor, ConversionDescriptorField::height, fake.descriptorHeight);
  fake.rowBuffer.assign(size_t(fake.descriptorWidth > 0 ? fake.descriptorWidth : 0) + 1, '\x5A');
  *descriptor = fake.giveDescriptor ? fake.descriptor : nullptr;
  *rowData = fake.giveRowData ? &fake.rowBuffer[0] : nullptr;
  *flags |= fake.startFlagsToAdd;
  *state = fake.startState;
  return fake.startResult;
}

int32_t FLT_CALL fakeSaveGetRow(void* bitmap, void* descriptor, void* rowData, int32_t rowIndex, int32_t one,
                                int32_t flags, int32_t passFirst, int32_t passSecond, int32_t state) {
  fake.rowIndices.push_back(rowIndex);
  fake.rowFlags.push_back(flags);
  fake.rowPassFirst = passFirst;
  fake.rowPassSecond = passSecond;
  fake.rowState = state;
  fake.rowOne = one;
  if (rowIndex == fake.failRowIndex) return fake.failRowResult;
  if (rowIndex < 0 || size_t(rowIndex) >= fake.rows.size()) return -999;
  const std::string& row = fake.rows[size_t(rowIndex)];
  if (!row.empty()) std::memcpy(rowData, row.data(), row.size());
  return 1;
}

int32_t FLT_CALL fakeSaveEnd(void* bitmap, void** descriptor, int32_t* flags, void** rowData, int32_t* state) {
  fake.endCalls++;
  fake.endState = *state;
  fake.endFlagsAddressMatched = flags == fake.startFlagsAddress;
  return 1;
}

}  // namespace

std::vector<std::string> patternRows(int32_t width, int32_t height, int32_t seed) {
  std::vector<std::string> rows;
  for (int32_t r = 0; r < height; r++) {
    std::string row;
    for (int32_t i = 0; i < width; i++) row.push_back(char((seed + r * width + i) & 0xFF));
    rows.push_back(row);
  }
  return rows;
}

void buildFakeSaveRequest(unsigned char* saveRequest, const char* fileName, unsigned char* bitmap, int32_t bits) {
  hostBuildSaveRequest(saveRequest, fileName, bitmap, bits);
  recordSetPointer<SaveStartFunction>(saveRequest, SaveRequestField::saveStart, fakeSaveStart);
  recordSetPointer<SaveEndFunction>(saveRequest, SaveRequestField::saveEnd, fakeSaveEnd);
  recordSetPointer<SaveGetRowFunction>(saveRequest, SaveRequestField::saveGetRow, fakeSaveGetRow);
}

void fakeBitmap(unsigned char* bitmap, int32_t width, int32_t height, int32_t rowOrder) {
  hostBitmapClear(bitmap);
  recordSet32(bitmap, BitmapField::width, width);
  recordSet32(bitmap, BitmapField::height, height);
  recordSet32(bitmap, BitmapField::bitsPerPixel, 8);
  recordSet32(bitmap, BitmapField::rowOrder, rowOrder);
}

std::string hexRowText(const std::string& row) {
  std::string text;
  std::string line;
  char digits[3];
  for (unsigned char byte : row) {
    std::snprintf(digits, sizeof(digits), "%02X", byte);
    line += digits;
    if (line.size() == 120) {
      text += line + "\r\n";
      line.clear();
    }
  }
  return text + line + "\r\n";
}

std::string prologueText(const std::string& rasterWidth, const std::string& rasterHeight,
                         const std::string& boxWidth, const std::string& boxHeight, const std::string& pixWidth,
                         const std::string& pixHeight) {
  return "%!PS-Adobe-3.0 EPSF-3.0\r\n"
         "%%TemplateBox:0 0 " + rasterWidth + " " + rasterHeight + "\r\n"
         "%%BoundingBox: 0 0 " + boxWidth + " " + boxHeight + "\r\n"
         "%%PageOrigin:0 0\r\n"
         "/width " + rasterWidth + " def\r\n"
         "/height " + rasterHeight + " def\r\n"
         "/pixwidth " + pixWidth + " def\r\n"
         "/pixheight " + pixHeight + " def\r\n"
         "/picstr width string def\r\n"
         "/dopic {\r\n"
         "gsave\r\n"
         "width height 8\r\n"
         "[width 0 0 height neg 0 height]\r\n"
         "{currentfile picstr readhexstring pop}\r\n"
         "image\r\n"
         "grestore\r\n"
         "} def\r\n"
         "pixwidth pixheight scale\r\n"
         "dopic\r\n";
}

void scriptFakePatternSave(unsigned char* saveRequest, unsigned char* bitmap, const char* fileName, int32_t width,
                           int32_t height, int32_t seed, int32_t rowOrder) {
  fake.descriptorWidth = width;
  fake.descriptorHeight = height;
  fake.rows = patternRows(width, height, seed);
  fakeBitmap(bitmap, width, height, rowOrder);
  buildFakeSaveRequest(saveRequest, fileName, bitmap, 8);
}
