// The grey pattern every grey benchmark input is made of, and its text in
// the writer's hexadecimal layout. Shared by the benchmarks and by
// compare_inputs, which makes bench/compare's files without the module.
#pragma once

#include <cstdint>
#include <string>

// Grey level of pixel (x, y) in every grey input: a pattern that uses
// every digit, so decoding cannot take a shortcut.
unsigned char benchGreyPixel(int32_t x, int32_t y);

// The pattern's width x height bytes as the writer lays them out:
// uppercase digits, a CR LF after every 120 digits and at the end of each
// row.
std::string writerHexRows(int32_t width, int32_t height);
