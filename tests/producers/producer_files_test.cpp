// EPS files written by real producers (netpbm, ImageMagick, GraphicsMagick,
// Pillow, cairo, Ghostscript, epstool ...), one case per manifest row,
// probed and loaded through the shared module as a host loads it, with the
// real sibling filters beside it. Each file's expected image is what
// Ghostscript's image operators receive from it, in page orientation (or,
// for a file read through a preview, the preview's own pixels).
//
// The rule: a file the manifest marks `read` must be recognised and loaded
// exactly; any file that is recognised and loads must give exactly its
// expected image, never another one; a `not-read` file that loads exactly
// means the manifest is out of date.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

const std::string FIXTURES = EPS_PRODUCER_FIXTURES_DIR;

struct Fixture {
  std::string id;
  std::string producer;
  std::string variant;
  std::string status;  // "read" or "not-read"
  std::string reason;
  std::string colour;
  std::string encoding;
};

// What a failing case prints of its row.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.id; }

// The rows of manifest.tsv, columns found by the names in its header.
std::vector<Fixture> readManifest() {
  std::vector<Fixture> fixtures;
  std::ifstream manifest(FIXTURES + "/manifest.tsv");
  std::string line;
  std::map<std::string, size_t> column;
  auto split = [](const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    if (!text.empty() && text.back() == '\t') fields.push_back("");
    return fields;
  };
  if (!std::getline(manifest, line)) return fixtures;
  std::vector<std::string> header = split(line);
  for (size_t i = 0; i < header.size(); i++) column[header[i]] = i;
  while (std::getline(manifest, line)) {
    if (line.empty()) continue;
    std::vector<std::string> fields = split(line);
    fields.resize(header.size());
    auto get = [&](const char* name) { return column.count(name) ? fields[column[name]] : std::string(); };
    fixtures.push_back({get("id"), get("producer"), get("variant"), get("status"), get("reason"), get("colour"),
                        get("encoding")});
  }
  return fixtures;
}

// A binary PNM image: P5 (grey), P6 (R, G, B) or P7 with TUPLTYPE CMYK.
struct Picture {
  int32_t width = 0, height = 0, channels = 0;
  bool cmyk = false;
  std::vector<unsigned char> samples;  // rows top to bottom
};

bool readPnm(const std::string& path, Picture* picture) {
  std::string bytes;
  {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream content;
    content << file.rdbuf();
    bytes = content.str();
  }
  size_t bodyStart = 0;
  if (bytes.compare(0, 3, "P7\n") == 0) {
    size_t end = bytes.find("ENDHDR\n");
    if (end == std::string::npos) return false;
    std::istringstream header(bytes.substr(3, end - 3));
    std::string key, value;
    while (header >> key >> value) {
      if (key == "WIDTH") picture->width = std::stoi(value);
      if (key == "HEIGHT") picture->height = std::stoi(value);
      if (key == "DEPTH") picture->channels = std::stoi(value);
      if (key == "TUPLTYPE") picture->cmyk = value == "CMYK";
    }
    bodyStart = end + 7;
  } else if (bytes.compare(0, 2, "P5") == 0 || bytes.compare(0, 2, "P6") == 0) {
    picture->channels = bytes[1] == '5' ? 1 : 3;
    int values[3];
    size_t pos = 2;
    for (int& value : values) {
      while (pos < bytes.size() && isspace(static_cast<unsigned char>(bytes[pos]))) pos++;
      size_t start = pos;
      while (pos < bytes.size() && isdigit(static_cast<unsigned char>(bytes[pos]))) pos++;
      if (pos == start) return false;
      value = std::stoi(bytes.substr(start, pos - start));
    }
    picture->width = values[0];
    picture->height = values[1];
    bodyStart = pos + 1;
  } else {
    return false;
  }
  size_t size = size_t(picture->width) * size_t(picture->height) * size_t(picture->channels);
  if (bytes.size() < bodyStart + size) return false;
  picture->samples.assign(bytes.begin() + long(bodyStart), bytes.begin() + long(bodyStart + size));
  return true;
}

// The loaded bitmap as the page shows it, in the samples the expected
// image uses. 1-, 4- and 8-bit rows are palette indices (entries blue,
// green, red, 0); 24-bit rows are R, G, B for an EPS raster and B, G, R
// for a preview; 32-bit rows are C, M, Y, K for an EPS raster and B, G, R
// plus an unused byte for a preview. `expected` says whether grey (one
// channel), R, G, B or C, M, Y, K is wanted. Returns an empty text or what
// keeps the bitmap from being compared.
std::string deliveredPicture(unsigned char* bitmap, int32_t format, const Picture& expected, Picture* picture) {
  int32_t width = recordGet32(bitmap, BitmapField::width);
  int32_t height = recordGet32(bitmap, BitmapField::height);
  int32_t bits = recordGet32(bitmap, BitmapField::bitsPerPixel);
  bool preview = format != FMT_EPS_RASTER;
  picture->width = width;
  picture->height = height;
  picture->channels = expected.channels;
  picture->cmyk = expected.cmyk;
  const unsigned char* palette = nullptr;
  int32_t paletteCount = 0;
  if (bits <= 8) {
    int32_t handle = recordGet32(bitmap, BitmapField::paletteHandle);
    if (handle != 0) palette = KernelPaletteEntries(handle, &paletteCount);
    if (palette == nullptr) return "a " + std::to_string(bits) + "-bit bitmap without a palette";
  } else if (bits != 24 && bits != 32) {
    return "a bitmap of " + std::to_string(bits) + " bits per pixel";
  }
  bool deliveredCmyk = bits == 32 && !preview;
  if (deliveredCmyk != expected.cmyk) return deliveredCmyk ? "CMYK rows where the image is not CMYK" : "rows that are not CMYK";
  for (int32_t y = 0; y < height; y++) {
    const unsigned char* row = hostBitmapRow(bitmap, y);
    if (row == nullptr) return "no storage for row " + std::to_string(y);
    for (int32_t x = 0; x < width; x++) {
      unsigned char sample[4] = {0, 0, 0, 0};  // R, G, B, or C, M, Y, K
      if (bits <= 8) {
        int32_t index = bits == 8   ? row[x]
                        : bits == 4 ? (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15
                        : bits == 2 ? (row[x / 4] >> (6 - 2 * (x % 4))) & 3
                                    : (row[x / 8] >> (7 - x % 8)) & 1;
        if (index >= paletteCount) return "index " + std::to_string(index) + " beyond the palette";
        sample[0] = palette[index * 4 + 2];
        sample[1] = palette[index * 4 + 1];
        sample[2] = palette[index * 4 + 0];
      } else {
        const unsigned char* pixel = row + size_t(x) * size_t(bits / 8);
        if (deliveredCmyk) {
          for (int c = 0; c < 4; c++) sample[c] = pixel[c];
        } else if (preview) {
          sample[0] = pixel[2], sample[1] = pixel[1], sample[2] = pixel[0];
        } else {
          sample[0] = pixel[0], sample[1] = pixel[1], sample[2] = pixel[2];
        }
      }
      if (expected.channels == 1) {
        if (sample[0] != sample[1] || sample[1] != sample[2]) {
          return "a colour pixel at " + std::to_string(x) + "," + std::to_string(y) + " where the image is grey";
        }
      }
      for (int c = 0; c < expected.channels; c++) picture->samples.push_back(sample[c]);
    }
  }
  return "";
}

// Empty when the pictures are equal, else where they first differ.
std::string difference(const Picture& expected, const Picture& got) {
  if (expected.width != got.width || expected.height != got.height) {
    return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) + " instead of " +
           std::to_string(expected.width) + " x " + std::to_string(expected.height);
  }
  for (size_t i = 0; i < expected.samples.size(); i++) {
    if (expected.samples[i] != got.samples[i]) {
      size_t pixel = i / size_t(expected.channels);
      char text[160];
      std::snprintf(text, sizeof text, "pixel %d,%d channel %d is %d instead of %d",
                    int(pixel % size_t(expected.width)), int(pixel / size_t(expected.width)),
                    int(i % size_t(expected.channels)), got.samples[i], expected.samples[i]);
      return text;
    }
  }
  return "";
}

class ProducerFiles : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override { ASSERT_EQ(hostOpenFilter(nullptr, &filter), 1); }
  void TearDown() override {
    hostCloseFilter(&filter);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }
  HostFilter filter = {};
};

TEST_P(ProducerFiles, ReadExactlyOrNotAtAll) {
  const Fixture& fixture = GetParam();
  SCOPED_TRACE(fixture.producer + ": " + fixture.variant);
  ASSERT_TRUE(fixture.status == "read" || fixture.status == "not-read") << "status " << fixture.status;
  const std::string path = FIXTURES + "/" + fixture.id + ".eps";
  ASSERT_FALSE(readBytes(path).empty()) << path;

  unsigned char imageInfo[IMAGE_INFO_SIZE] = {};
  int32_t probe = hostProbe(&filter, path.c_str(), imageInfo);
  ASSERT_TRUE(probe == RES_SUCCESS || probe == RES_NOT_RECOGNIZED) << "fltInfo gave " << probe;
  if (probe != RES_SUCCESS) {
    EXPECT_NE(fixture.status, "read") << "not recognised, but the manifest says it is read";
    return;
  }
  int32_t format = recordGet32(imageInfo, ImageInfoField::format);

  unsigned char bitmap[BITMAP_RECORD_SIZE];
  hostBitmapClear(bitmap);
  int32_t load = hostLoad(&filter, path.c_str(), bitmap, nullptr);
  if (load != RES_SUCCESS) {
    EXPECT_NE(fixture.status, "read") << "recognised, but fltLoad gave " << load;
    hostBitmapRelease(bitmap);
    return;
  }

  // A file read through its EPSI preview may instead be read through its
  // raster; either image is right, nothing else is.
  std::vector<std::string> candidates = {fixture.id + ".expected.pnm", fixture.id + ".raster.pnm"};
  std::string firstDifference;
  bool exact = false;
  bool anyExpected = false;
  for (const std::string& name : candidates) {
    Picture expected;
    if (!readPnm(FIXTURES + "/" + name, &expected)) continue;
    anyExpected = true;
    Picture got;
    std::string problem = deliveredPicture(bitmap, format, expected, &got);
    if (problem.empty()) problem = difference(expected, got);
    if (problem.empty()) {
      exact = true;
      break;
    }
    if (firstDifference.empty()) firstDifference = name + ": " + problem;
  }
  hostBitmapRelease(bitmap);
  ASSERT_TRUE(anyExpected) << "recognised and loaded, but there is no expected image to compare with ("
                           << fixture.reason << ")";
  EXPECT_TRUE(exact) << "loaded a wrong image: " << firstDifference;
  if (exact) {
    EXPECT_EQ(fixture.status, "read") << "read exactly: mark " << fixture.id << " `read` in manifest.tsv";
  }
}

std::string caseName(const ::testing::TestParamInfo<Fixture>& info) {
  std::string name = info.param.id;
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Manifest, ProducerFiles, ::testing::ValuesIn(readManifest()), caseName);

// The manifest itself: every row names its files, and says why a file is
// not read.
TEST(ProducerManifest, RowsAreComplete) {
  std::vector<Fixture> fixtures = readManifest();
  ASSERT_FALSE(fixtures.empty()) << FIXTURES << "/manifest.tsv";
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.id);
    EXPECT_FALSE(fixture.producer.empty());
    EXPECT_FALSE(fixture.variant.empty());
    EXPECT_FALSE(fixture.encoding.empty());
    if (fixture.status == "read") {
      EXPECT_TRUE(fixture.reason.empty()) << "a read file needs no reason";
    } else {
      EXPECT_FALSE(fixture.reason.empty()) << "a not-read file says why";
    }
    EXPECT_FALSE(readBytes(FIXTURES + "/" + fixture.id + ".eps").empty());
  }
}

}  // namespace
