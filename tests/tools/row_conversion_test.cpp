// epsconv's row conversion against a plain per-pixel model of it: palette
// look-up (black beyond the palette), the file's or Windows sample order,
// CMYK, and BT.601 grey, for every depth, palette and output kind.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/host/host.h"
#include "toolkit/kernel/kernel_host.h"
#include "tools/row_conversion.h"

namespace {

// The model: one pixel at a time, first to R, G, B, then to grey.
std::vector<unsigned char> modelRow(int32_t bits, RowSampleOrder order, const std::vector<unsigned char>& palette,
                                    int32_t width, const std::vector<unsigned char>& row, int channels) {
  std::vector<unsigned char> out(size_t(width) * size_t(channels));
  int32_t entries = int32_t(palette.size() / 4);
  for (int32_t x = 0; x < width; x++) {
    int red = 0, green = 0, blue = 0;
    if (bits <= 8) {
      int index = bits == 8 ? row[x] : bits == 4 ? (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15 : (row[x / 8] >> (7 - x % 8)) & 1;
      if (index < entries) {
        blue = palette[index * 4], green = palette[index * 4 + 1], red = palette[index * 4 + 2];
      }
    } else {
      const unsigned char* p = &row[size_t(x) * size_t(bits / 8)];
      if (order == ROW_SAMPLES_RGB) {
        red = p[0], green = p[1], blue = p[2];
      } else if (order == ROW_SAMPLES_CMYK) {
        red = ((255 - p[0]) * (255 - p[3]) + 127) / 255;
        green = ((255 - p[1]) * (255 - p[3]) + 127) / 255;
        blue = ((255 - p[2]) * (255 - p[3]) + 127) / 255;
      } else {
        blue = p[0], green = p[1], red = p[2];
      }
    }
    if (channels == 1) {
      out[size_t(x)] = (unsigned char)hostLuma(blue, green, red);
    } else {
      out[size_t(x) * 3] = (unsigned char)red;
      out[size_t(x) * 3 + 1] = (unsigned char)green;
      out[size_t(x) * 3 + 2] = (unsigned char)blue;
    }
  }
  return out;
}

struct Case {
  const char* name;
  int32_t format;
  int32_t bits;
  RowSampleOrder order;
  int paletteKind;  // 0 grey ramp of the depth, 1 random colours, 2 fewer entries than the depth has
};

TEST(RowConversion, MatchesThePerPixelModel) {
  const Case cases[] = {
      {"1 bit grey", FMT_EPS_RASTER, 1, ROW_SAMPLES_BGR, 0},
      {"1 bit colour", FMT_EPS_RASTER, 1, ROW_SAMPLES_BGR, 1},
      {"4 bits grey", FMT_EPS_RASTER, 4, ROW_SAMPLES_BGR, 0},
      {"4 bits short palette", FMT_EPS_RASTER, 4, ROW_SAMPLES_BGR, 2},
      {"8 bits grey", FMT_EPS_RASTER, 8, ROW_SAMPLES_BGR, 0},
      {"8 bits colour", FMT_EPS_TIFF_PREVIEW, 8, ROW_SAMPLES_BGR, 1},
      {"8 bits short palette", FMT_EPS_RASTER, 8, ROW_SAMPLES_BGR, 2},
      {"24 bits RGB", FMT_EPS_RASTER, 24, ROW_SAMPLES_RGB, 0},
      {"24 bits BGR", FMT_EPS_TIFF_PREVIEW, 24, ROW_SAMPLES_BGR, 0},
      {"32 bits CMYK", FMT_EPS_RASTER, 32, ROW_SAMPLES_CMYK, 0},
      {"32 bits BGRX", FMT_EPS_WMF_PREVIEW, 32, ROW_SAMPLES_BGR, 0},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    for (int32_t width : {1, 7, 8, 9, 33, 300}) {
      SCOPED_TRACE(testing::Message() << c.name << ", width " << width);
      std::vector<unsigned char> palette;
      unsigned char bitmap[BITMAP_RECORD_SIZE];
      hostBitmapClear(bitmap);
      if (c.bits <= 8) {
        int32_t entries = c.paletteKind == 2 ? (1 << c.bits) / 2 + 1 : 1 << c.bits;
        if (c.bits == 1 && c.paletteKind == 2) entries = 1;
        for (int32_t k = 0; k < entries; k++) {
          unsigned char grey = (unsigned char)(k * 255 / ((1 << c.bits) - 1));
          for (int channel = 0; channel < 3; channel++)
            palette.push_back(c.paletteKind == 1 ? (unsigned char)(random() & 255) : grey);
          palette.push_back(0);
        }
        recordSet32(bitmap, BitmapField::paletteCount, entries);
        recordSet32(bitmap, BitmapField::paletteHandle, KernelCreatePalette(palette.data(), entries));
      }
      std::vector<unsigned char> row(size_t((int64_t(width) * c.bits + 7) / 8));
      for (unsigned char& byte : row) byte = (unsigned char)(random() & 255);
      RowConverter converter;
      rowConverterSetup(&converter, c.format, c.bits, width, bitmap);
      if (c.bits > 8) {
        ASSERT_EQ(converter.sampleOrder, c.order);
      }
      for (int channels : {1, 3}) {
        std::vector<unsigned char> out(size_t(width) * size_t(channels) + 8, 0xEE);
        rowConvert(&converter, row.data(), channels, out.data());
        for (size_t k = size_t(width) * size_t(channels); k < out.size(); k++) EXPECT_EQ(out[k], 0xEE);
        out.resize(size_t(width) * size_t(channels));
        EXPECT_EQ(out, modelRow(c.bits, c.order, palette, width, row, channels)) << channels << " channels";
      }
      hostBitmapRelease(bitmap);
    }
  }
}

}  // namespace
