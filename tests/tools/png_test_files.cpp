// libpng writing and reading for the tests.
#include "tests/tools/png_test_files.h"

#include <png.h>

#include <cstdio>

PngLayout pngLayout(int width, int height, int colorType, int bitDepth, int interlace, const std::string& rows,
                const std::vector<unsigned char>& palette, const std::string& transparency) {
  return PngLayout{width, height, colorType, bitDepth, interlace, rows, palette, transparency};
}

bool writePng(const std::string& path, const PngLayout& layout) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth, layout.colorType,
                 layout.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (size_t k = 0; k + 2 < layout.palette.size(); k += 3)
      palette.push_back(png_color{layout.palette[k], layout.palette[k + 1], layout.palette[k + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!layout.transparency.empty())
      png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(layout.transparency.data()),
                   int(layout.transparency.size()), nullptr);
    png_write_info(png, info);
    size_t rowBytes = layout.rows.size() / size_t(layout.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < layout.height; y++)
      rows.push_back(reinterpret_cast<png_bytep>(const_cast<char*>(layout.rows.data())) + rowBytes * size_t(y));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}

bool readPng(const std::string& path, PngPicture* picture) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    picture->width = int(png_get_image_width(png, info));
    picture->height = int(png_get_image_height(png, info));
    picture->colorType = png_get_color_type(png, info);
    picture->bitDepth = png_get_bit_depth(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    picture->pixels.assign(rowBytes * size_t(picture->height), '\0');
    for (int y = 0; y < picture->height; y++)
      png_read_row(png, reinterpret_cast<png_bytep>(&picture->pixels[rowBytes * size_t(y)]), nullptr);
    png_read_end(png, nullptr);
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}
