// A scripted stand-in for the host's conversion functions: it hands the
// writer prepared rows, fails where a test asks, and records every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeConversion {
  // Script.
  int32_t startResult = 1;        // SaveStart's result
  int32_t descriptorWidth = 0;    // ConversionDescriptor width and height
  int32_t descriptorHeight = 0;
  bool giveDescriptor = true;     // false: SaveStart leaves the descriptor null
  bool giveRowData = true;        // false: SaveStart leaves the row data null
  int32_t startFlagsToAdd = 0;    // SaveStart ORs this into the flags word
  int32_t startState = 0;         // SaveStart stores this in the state word
  std::vector<std::string> rows;  // converted rows by storage index
  int32_t failRowIndex = -1;      // SaveGetRow fails for this index ...
  int32_t failRowResult = 0;      // ... with this value

  // Record.
  int32_t startCalls = 0;
  int32_t endCalls = 0;
  std::vector<int32_t> rowIndices;  // indices SaveGetRow was asked for
  std::vector<int32_t> rowFlags;    // flags value of each SaveGetRow call
  int32_t* startFlagsAddress = nullptr;
  int32_t startBits = 0;
  int32_t startOne = 0;
  int32_t startPassFirst = 0, startPassSecond = 0;
  int32_t rowPassFirst = 0, rowPassSecond = 0, rowState = 0, rowOne = 0;
  int32_t endState = 0;
  bool endFlagsAddressMatched = false;

  std::string rowBuffer;  // what the row data pointer points at
  unsigned char descriptor[16] = {};
};

// The conversion the fake functions below act for (one per test).
extern FakeConversion fake;

// Rows of `width` bytes; row r holds bytes (seed + r * width + i) & 0xFF.
std::vector<std::string> patternRows(int32_t width, int32_t height, int32_t seed = 0);

// Lays out a SaveRequest for `bitmap` and `fileName` at `bits` with the
// fake conversion functions in its function words.
void buildFakeSaveRequest(unsigned char* saveRequest, const char* fileName, unsigned char* bitmap, int32_t bits);

// Scripts the fake to convert `width` x `height` pattern rows (from
// `seed`) for a bitmap of the same size and `rowOrder`, and lays out the
// 8-bit SaveRequest that saves them to `fileName`.
void scriptFakePatternSave(unsigned char* saveRequest, unsigned char* bitmap, const char* fileName, int32_t width,
                           int32_t height, int32_t seed = 0, int32_t rowOrder = 0);

// A bitmap record of the given size and row order without storage (the
// fake conversion never looks at storage).
void fakeBitmap(unsigned char* bitmap, int32_t width, int32_t height, int32_t rowOrder = 0);

// The expected hexadecimal text of one row: uppercase, 120 digits a line,
// the remainder (possibly nothing) on a last line, every line with CR LF.
std::string hexRowText(const std::string& row);

// The prologue (lines 1 to 19) for the given raster and point sizes,
// spelled out line by line.
std::string prologueText(const std::string& rasterWidth, const std::string& rasterHeight,
                         const std::string& boxWidth, const std::string& boxHeight, const std::string& pixWidth,
                         const std::string& pixHeight);

extern const char* const TRAILER_TEXT;
