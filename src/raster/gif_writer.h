// Our GIF writer: a GIF89a stream of full-size frames, each with its own
// colour table, written piece by piece into a byte buffer. Pure functions,
// safe from any thread.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "raster/quantize.h"

namespace inkweave::raster::gif {

// The LZW minimum code size for these indices: the bit length of the largest
// index, at least 2.
int min_code_size(std::span<const std::uint8_t> indices);

// The variable-width LZW code stream of indices (codes up to 12 bits, a clear
// code first and whenever the table fills, an end code last), packed least
// significant bit first, without the sub-block framing. Every index must be
// below 2^min_code_size.
std::vector<std::uint8_t> lzw_encode(std::span<const std::uint8_t> indices, int min_code_size);

// Header, logical screen of width x height with a two-entry black global
// table, and, when infinite, the looping extension (loop count 0).
void write_header(std::vector<std::uint8_t>& out, std::uint16_t width, std::uint16_t height, bool infinite);

// One frame at (0, 0): graphic control extension (leave in place, no
// transparency, delay_cs), image descriptor, local colour table padded to a
// power of two, minimum code size and the LZW data in sub-blocks.
void write_frame(std::vector<std::uint8_t>& out, const IndexedImage& frame, std::uint16_t width, std::uint16_t height,
                 std::uint16_t delay_cs);

void write_trailer(std::vector<std::uint8_t>& out);

}  // namespace inkweave::raster::gif
