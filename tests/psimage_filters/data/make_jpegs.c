/* Writes the JPEG test images with libjpeg's encoder: a 37 x 23 pattern
   in each colour arrangement a producer writes. Build and run with
   make_data.sh. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <jpeglib.h>

enum { WIDTH = 37, HEIGHT = 23 };

static unsigned char sample(int x, int y, int c) { return (unsigned char)((x * 7 + y * 11 + c * 60 + ((x ^ y) & 5) * 9) & 255); }

static void write_jpeg(const char *name, int components, J_COLOR_SPACE in, J_COLOR_SPACE stored, int adobe, int jfif,
                       int progressive, int invert) {
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr e;
  FILE *f = fopen(name, "wb");
  unsigned char row[WIDTH * 4];
  JSAMPROW rows[1] = {row};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = WIDTH;
  c.image_height = HEIGHT;
  c.input_components = components;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, 90, TRUE);
  c.write_Adobe_marker = adobe;
  c.write_JFIF_header = jfif;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < HEIGHT) {
    int y = c.next_scanline;
    for (int x = 0; x < WIDTH; x++)
      for (int k = 0; k < components; k++) {
        unsigned char v = sample(x, y, k);
        row[x * components + k] = invert ? 255 - v : v;
      }
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

int main(void) {
  write_jpeg("grey.jpg", 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 0, 1, 0, 0);
  write_jpeg("ycc.jpg", 3, JCS_RGB, JCS_YCbCr, 0, 1, 0, 0);
  write_jpeg("ycc_progressive.jpg", 3, JCS_RGB, JCS_YCbCr, 0, 1, 1, 0);
  write_jpeg("ycc_plain.jpg", 3, JCS_RGB, JCS_YCbCr, 0, 0, 0, 0);
  write_jpeg("ycc_adobe1.jpg", 3, JCS_RGB, JCS_YCbCr, 1, 0, 0, 0);
  write_jpeg("rgb_adobe0.jpg", 3, JCS_RGB, JCS_RGB, 1, 0, 0, 0);
  write_jpeg("cmyk_adobe0.jpg", 4, JCS_CMYK, JCS_CMYK, 1, 0, 0, 1);
  write_jpeg("ycck_adobe2.jpg", 4, JCS_CMYK, JCS_YCCK, 1, 0, 0, 1);
  return 0;
}
